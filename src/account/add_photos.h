// Adding photos to the account's journal: where they go, the hand-off request that
// keeps them across a crash, the intake and what it did. The window, the command
// channel, watch folders and hand-offs all add photos through Account::AddPhotos.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "account/intake.h"
#include "platform/handoff_spool.h"

namespace brenvale::account {

// Where photos go.
struct AddTarget {
  enum class Kind {
    kChosen,   // the destination chosen in the window
    kLink,     // an upload link of this account
    kGallery,  // a gallery of this account by id, and maybe one of its scenes
    kSettled,  // a destination settled before (a watch folder's, a spooled request's)
  };
  Kind kind = Kind::kChosen;
  std::string link;
  std::string gallery;
  std::string scene;
  platform::HandoffDestination settled;

  static AddTarget Chosen() { return {}; }
  static AddTarget Link(std::string link) {
    AddTarget target;
    target.kind = Kind::kLink;
    target.link = std::move(link);
    return target;
  }
  static AddTarget Gallery(std::string gallery, std::string scene = "") {
    AddTarget target;
    target.kind = Kind::kGallery;
    target.gallery = std::move(gallery);
    target.scene = std::move(scene);
    return target;
  }
  static AddTarget Settled(platform::HandoffDestination destination) {
    AddTarget target;
    target.kind = Kind::kSettled;
    target.settled = std::move(destination);
    return target;
  }
};

// Why photos were not added, one code per exit status of the command line.
struct Refusal {
  enum class Code {
    kNotConnected,
    kNoGallery,
    kBadRequest,
    kFailed,
  };
  Code code = Code::kFailed;
  std::string sentence;
};

// A target made into a destination, or why it cannot be.
struct SettledTarget {
  std::optional<platform::HandoffDestination> destination;
  std::optional<Refusal> refusal;
};

// The hand-off request behind an add, kept in dataDir's spool while the photos go in.
struct AddHandoff {
  std::string dataDir;  // "" when the photos are not handed over
  // A request spooled before (left by an earlier run); "" spools a new one before the
  // intake. A new request that fails is removed with the copies no job took, so that
  // the caller may answer the failure; one spooled before stays for the next start.
  std::string request;
};

struct AddOutcome {
  std::optional<Refusal> refusal;  // none: the intake ran to its end
  platform::HandoffDestination destination;
  std::string request;  // the hand-off request's id, when there was one
  IntakeOutcome intake;
  std::vector<std::string> accepted;  // the paths of the candidates the journal took, in order
};

// A path as the intake spells its candidates, so that the two compare as text.
std::string intakePath(const std::string& path);

}  // namespace brenvale::account
