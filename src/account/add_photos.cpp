#include "account/add_photos.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "account/account.h"
#include "api/errors.h"
#include "platform/url.h"
#include "source/paths.h"

namespace brenvale::account {

namespace {

SettledTarget refuse(Refusal::Code code, std::string sentence) {
  return {std::nullopt, Refusal{code, std::move(sentence)}};
}

SettledTarget serviceFailure(const base::Error& err) {
  if (err.Is(api::ErrUnauthorized))
    return refuse(Refusal::Code::kNotConnected, "Sign in again in the uploader to continue.");
  return refuse(Refusal::Code::kFailed,
                "Could not reach BRENVALE. Check your connection and try again.");
}

// A look-up that was refused, or that the service failed, for another reason than that
// it names nothing of the account.
template <typename T>
std::optional<SettledTarget> lookupFailure(const VerbResult<T>& answer) {
  if (answer.code == VerbCode::kNotConnected || answer.code == VerbCode::kChanged)
    return refuse(Refusal::Code::kNotConnected, kConnectFirst);
  if (!answer.ok() && !answer.err.Is(api::ErrDestination)) return serviceFailure(answer.err);
  return std::nullopt;
}

SettledTarget settleLink(const base::Context& ctx, const Account& account, const Snapshot& now,
                         platform::HandoffDestination d, const std::string& link) {
  auto code = platform::ParseURL(link);
  if (!code.ok()) return refuse(Refusal::Code::kBadRequest, "This is not an upload link.");
  auto answer = account.Destination(ctx, *code, now.generation);
  if (auto failed = lookupFailure(answer)) return *failed;
  const api::Destination* resolved = &answer.value;
  if (!answer.ok() || resolved->AccountID != now.accountID) {
    return refuse(Refusal::Code::kNoGallery,
                  "Could not open this gallery. Check the link or use --gallery.");
  }
  d.Gallery = resolved->GalleryID;
  d.Scene = resolved->SceneID.value_or("");
  d.Name =
      destinationName(resolved->GalleryName, resolved->GalleryID, resolved->SceneName.value_or(""));
  return {d, std::nullopt};
}

SettledTarget settleGallery(const base::Context& ctx, const Account& account, const Snapshot& now,
                            platform::HandoffDestination d, const AddTarget& target) {
  auto answer = account.Gallery(ctx, target.gallery, now.generation);
  if (auto failed = lookupFailure(answer)) return *failed;
  const api::GalleryDestination* gallery = &answer.value;
  if (!answer.ok()) {
    return refuse(Refusal::Code::kNoGallery,
                  fmt::format("No gallery {} in this account.", target.gallery));
  }
  std::string sceneName;
  if (!target.scene.empty()) {
    const api::GalleryScene* found = nullptr;
    for (const auto& scene : gallery->Scenes) {
      if (scene.ID == target.scene) found = &scene;
    }
    if (!found) {
      return refuse(Refusal::Code::kNoGallery,
                    fmt::format("No scene {} in the gallery {}.", target.scene, gallery->Name));
    }
    sceneName = found->Name;
  }
  d.Gallery = gallery->ID;
  d.Scene = target.scene;
  d.Name = destinationName(gallery->Name, gallery->ID, sceneName);
  return {d, std::nullopt};
}

}  // namespace

std::string intakePath(const std::string& path) {
  auto clean = source::absolutePath(path);
  return clean.ok() ? *clean : path;
}

SettledTarget Account::Settle(const base::Context& ctx, const AddTarget& target) const {
  if (target.kind == AddTarget::Kind::kSettled) return {target.settled, std::nullopt};
  const Snapshot now = Now();
  if (!now.SignedIn()) return refuse(Refusal::Code::kNotConnected, kConnectFirst);
  platform::HandoffDestination d{now.accountID, now.origin, "", "", ""};
  switch (target.kind) {
    case AddTarget::Kind::kLink:
      return settleLink(ctx, *this, now, std::move(d), target.link);
    case AddTarget::Kind::kGallery:
      return settleGallery(ctx, *this, now, std::move(d), target);
    case AddTarget::Kind::kChosen:
    case AddTarget::Kind::kSettled:
      break;
  }
  if (!now.CanAddPhotos()) {
    return refuse(Refusal::Code::kNoGallery,
                  "Choose a gallery in the uploader, or name one with --gallery.");
  }
  d.Gallery = now.destination.Gallery;
  d.Scene = now.destination.Scene;
  d.Name =
      destinationName(now.destination.Name, now.destination.Gallery, now.destination.SceneName);
  return {d, std::nullopt};
}

AddOutcome Account::AddPhotos(const base::Context& ctx, const std::vector<std::string>& paths,
                              const AddTarget& target, const AddHandoff& handoff,
                              const ScanPaths& scan) {
  AddOutcome out;
  SettledTarget settled = Settle(ctx, target);
  if (!settled.destination) {
    out.refusal = std::move(settled.refusal);
    return out;
  }
  out.destination = *settled.destination;
  const platform::HandoffDestination& d = out.destination;
  const bool handedOver = !handoff.dataDir.empty();
  const bool spoolsNow = handedOver && handoff.request.empty();

  // A caller told "failed" may add the photos again, with new copies: a request of its
  // own must never be added later, nor its copies that no job took kept. Both go before
  // the caller hears of the failure, so that a crash in between leaves an add without an
  // answer (whose copies stay), never a failed one whose photos come back at the next start.
  auto fail = [&](std::string sentence) {
    if (spoolsNow && !out.request.empty())
      (void)platform::RemoveHandoff(handoff.dataDir, out.request);
    if (spoolsNow) {
      const std::set<std::string> taken(out.accepted.begin(), out.accepted.end());
      for (const auto& path : paths) {
        const std::string copy = intakePath(path);
        if (!taken.count(copy)) (void)platform::RemoveHandoffCopy(handoff.dataDir, copy);
      }
    }
    out.refusal = Refusal{Refusal::Code::kFailed, std::move(sentence)};
    return out;
  };

  if (spoolsNow) {
    // Written before anything is added, so that photos of a request cut short by a crash
    // are added at the next start.
    auto id = platform::SpoolHandoff(handoff.dataDir, {paths, d});
    if (!id.ok()) return fail("Could not hand the photos over. Check free space.");
    out.request = *id;
  } else {
    out.request = handoff.request;
  }

  // A copy is a new file made for its photo alone: a job that held its identity held a
  // file since deleted, whose inode the file system gave to the copy.
  const bool copies = handedOver && std::all_of(paths.begin(), paths.end(), [&](const auto& p) {
                        return platform::IsHandoffCopy(handoff.dataDir, intakePath(p));
                      });
  const journal::FileMatch match =
      copies ? journal::FileMatch::kOwnPaths : journal::FileMatch::kByIdentity;
  const journal::Destination destination{d.Gallery, d.Scene, d.Name};
  out.intake = RunIntake(
      ctx, paths,
      [&](const std::vector<journal::Candidate>& batch) {
        auto added = store_.Accept(ctx, batch, destination, d.Account, d.Origin, match);
        if (added.ok()) {
          for (const auto& candidate : batch) out.accepted.push_back(candidate.Path);
        }
        return added;
      },
      scan);
  if (out.intake.Err) return fail(intakeResult(out.intake));
  if (handedOver) (void)platform::RemoveHandoff(handoff.dataDir, out.request);
  return out;
}

}  // namespace brenvale::account
