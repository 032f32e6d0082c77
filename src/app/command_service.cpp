/*
 * Answers the commands that reach the running uploader over a connection: one JSON request line
 * in, JSON lines back. Serve checks the request and passes it to one handler; the handlers first
 * wait in settled for the account to leave a passing state, then work through the account, the
 * journal store, the engine or the watches. The waiting loops fetch their change signal before
 * they read the state it covers, so a change in between still ends the wait. Apart from the
 * commands, AddLeftovers adds spooled handoffs and TidyCopies keeps removing handed-over copies
 * that are done with.
 */
#include "app/command_service.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "account/add_photos.h"
#include "account/intake.h"
#include "journal/sqlite.h"
#include "platform/handoff_spool.h"

namespace brenvale::app {

using Json = nlohmann::ordered_json;

// The fields of an "add" request.
struct AddRequest {
  std::vector<std::string> paths;  // absolute
  // At most one of link and gallery is set, and a scene needs a gallery; parseDestination enforces
  // both. All three empty means the account's chosen destination. A watch request borrows these
  // fields and leaves paths empty.
  std::string link;
  std::string gallery;
  std::string scene;
  bool wait = false;
};

namespace {

// How long a command waits for a restore or a link being opened to settle.
constexpr auto kSettleLimit = std::chrono::seconds(30);

// An answer line. Names from the file system are bytes: one that is not UTF-8 is sent
// with U+FFFD for each byte that is not, rather than failing the command.
std::string answer(const Json& document) {
  // The negative indent puts the document on one line, and line breaks inside strings are escaped,
  // so an answer cannot spill over into a second line of the protocol.
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string errorAnswer(const char* code, const std::string& message) {
  return answer(Json{{"error", {{"code", code}, {"message", message}}}});
}

// An absolute path. One that holds a NUL is none: the system would read only what comes
// before it.
bool isPath(const std::string& text) {
  return !text.empty() && text[0] == '/' && text.find('\0') == std::string::npos;
}

const char* stateName(account::State state) {
  switch (state) {
    case account::State::kUnconfigured:
      return "unconfigured";
    case account::State::kSignedOut:
      return "signed-out";
    case account::State::kRestoring:
      return "restoring";
    case account::State::kPairing:
      return "pairing";
    case account::State::kConnected:
      return "connected";
    case account::State::kOpening:
      return "opening";
    case account::State::kDisconnecting:
      return "disconnecting";
    case account::State::kEnding:
      return "ending";
    case account::State::kExpired:
      return "expired";
    case account::State::kClosing:
      return "closing";
  }
  return "unknown";
}

// A gallery without a scene has null under "scene", not an empty string. The account and origin in
// d are left out of the answer.
Json destinationJson(const platform::HandoffDestination& d) {
  return {{"gallery", d.Gallery},
          {"scene", d.Scene.empty() ? Json(nullptr) : Json(d.Scene)},
          {"name", d.Name}};
}

// A photo's result as a command reports it.
Json photoJson(const std::string& path, const journal::Job& job) {
  return {{"path", path}, {"job", job.ID}, {"state", job.State}, {"message", job.Message}};
}

// Done with as far as a waiting command is concerned: uploaded, cancelled, or in need
// of the user.
bool settledJob(const journal::Job& job) {
  return job.Terminal() || job.State == journal::StateAttention;
}

// Stricter than settledJob: a cancelled photo, or one that needs attention, ends the wait but has
// not arrived.
bool arrived(const journal::Job& job) {
  return job.State == journal::StateComplete && job.Terminal();
}

// The destination a request names: a link, or a gallery and maybe a scene.
bool parseDestination(const Json& request, AddRequest& add) {
  // Copies an optional text field. A missing key and null both leave out empty and succeed; a
  // number, list or other type fails the whole request.
  auto text = [&](const char* key, std::string& out) {
    auto it = request.find(key);
    if (it == request.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("link", add.link) || !text("gallery", add.gallery) || !text("scene", add.scene))
    return false;
  if (!add.link.empty() && !add.gallery.empty()) return false;
  // A scene is refused without a gallery, even beside a link: {"link": "L", "scene": "S"} fails
  // here.
  return add.scene.empty() || !add.gallery.empty();
}

std::optional<AddRequest> parseAdd(const Json& request) {
  AddRequest add;
  const auto& paths = request.find("paths");
  if (paths == request.end() || !paths->is_array() || paths->empty()) return std::nullopt;
  for (const auto& path : *paths) {
    if (!path.is_string()) return std::nullopt;
    std::string value = path.get<std::string>();
    // One relative or malformed path rejects the whole request before anything is added, so a bad
    // request has no partial effect.
    if (!isPath(value)) return std::nullopt;
    add.paths.push_back(std::move(value));
  }
  if (!parseDestination(request, add)) return std::nullopt;
  if (auto wait = request.find("wait"); wait != request.end()) {
    // Unlike the destination fields, null is not taken as absent here: "wait" has to be true or
    // false when it is given.
    if (!wait->is_boolean()) return std::nullopt;
    add.wait = wait->get<bool>();
  }
  return add;
}

// The absolute folder a watch request names, without a trailing "/" or "." parts; empty
// when there is none.
std::string requestedFolder(const Json& request) {
  auto it = request.find("folder");
  if (it == request.end() || !it->is_string() || !isPath(it->get<std::string>())) return "";
  // Cleaned as text, without resolving links: "/photos/./2024/" becomes "/photos/2024" once the
  // loop below has taken off the last slash. unwatchFolder compares folders as text, so both
  // commands need this same spelling.
  std::string folder = std::filesystem::path(it->get<std::string>()).lexically_normal();
  if (folder.empty() || folder[0] != '/') return "";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

const char* watchStateName(account::WatchState::State state) {
  switch (state) {
    case account::WatchState::State::kWatching:
      return "watching";
    case account::WatchState::State::kPolled:
      return "polled";
    case account::WatchState::State::kPaused:
      return "paused";
    case account::WatchState::State::kWaiting:
      return "waiting";
    case account::WatchState::State::kGone:
      return "gone";
  }
  return "unknown";
}

Json watchJson(const account::WatchState& state) {
  const journal::WatchFolder& w = state.watch;
  return {{"id", w.ID},
          {"folder", w.Folder},
          {"destination",
           {{"gallery", w.Destination.GalleryID},
            {"scene", w.Destination.SceneID.empty() ? Json(nullptr) : Json(w.Destination.SceneID)},
            {"name", w.Destination.Name}}},
          {"state", watchStateName(state.state)},
          {"reason", state.reason.empty() ? Json(nullptr) : Json(state.reason)},
          {"added", state.added},
          {"incomplete", state.incomplete},
          {"misnamed", state.misnamed}};
}

const char* refusalCode(account::Refusal::Code code) {
  switch (code) {
    case account::Refusal::Code::kNotConnected:
      return kNotConnectedCode;
    case account::Refusal::Code::kNoGallery:
      return kNoGalleryCode;
    case account::Refusal::Code::kBadRequest:
      return kBadRequestCode;
    case account::Refusal::Code::kFailed:
      return kFailedCode;
  }
  // Reached for a value outside the enumerators, so that even then the command line gets a code it
  // knows.
  return kFailedCode;
}

std::string refusalAnswer(const account::Refusal& refusal) {
  return errorAnswer(refusalCode(refusal.code), refusal.sentence);
}

// The order of the tests decides nothing for a parsed request, since parseDestination has refused
// a link together with a gallery.
account::AddTarget targetOf(const AddRequest& request) {
  if (!request.link.empty()) return account::AddTarget::Link(request.link);
  if (!request.gallery.empty()) return account::AddTarget::Gallery(request.gallery, request.scene);
  return account::AddTarget::Chosen();
}

// Where the photos of a command go, or the answer that says why they cannot.
struct Settled {
  std::optional<platform::HandoffDestination> destination;
  // A complete answer line, ready to send; empty when destination is set.
  std::string refusal;
};

Settled settleDestination(const base::Context& ctx, const account::Account& account,
                          const AddRequest& request) {
  account::SettledTarget settled = account.Settle(ctx, targetOf(request));
  // Relies on Settle giving a refusal whenever it gives no destination.
  if (!settled.destination) return {std::nullopt, refusalAnswer(*settled.refusal)};
  return {settled.destination, ""};
}

}  // namespace

std::string CommandService::FailedAnswer() {
  return errorAnswer(kFailedCode, "The uploader could not finish this command. Try again.");
}

CommandService::CommandService(account::Account& account, journal::Store& store,
                               std::string dataDir, Hooks hooks, account::Watches* watches)
    : account_(account),
      store_(store),
      dataDir_(std::move(dataDir)),
      hooks_(std::move(hooks)),
      watches_(watches) {
  // Wakes whoever waits in settled each time the account reports a change. Subscribed in the body,
  // after the members the callback uses have been initialised.
  watch_ = account_.Watch([this] { accountChanges_.Wake(); });
}

// The callback holds this, so it has to be withdrawn before accountChanges_ is destroyed.
CommandService::~CommandService() { account_.Unwatch(watch_); }

void CommandService::Serve(const std::string& line, platform::command::Connection& connection) {
  // With exceptions turned off, text that is not JSON gives a discarded value. That is no object,
  // so command stays empty and the request ends at the bad-request answer below.
  Json request = Json::parse(line, nullptr, false);
  std::string command;
  if (request.is_object()) {
    if (auto it = request.find("command"); it != request.end() && it->is_string())
      command = it->get<std::string>();
  }
  if (command == "add") {
    if (auto add = parseAdd(request)) return this->add(*add, connection);
  } else if (command == "status") {
    return status(connection);
  } else if (command == "pause-all" || command == "resume-all") {
    return bulk(command == "pause-all", connection);
  } else if (command == "watch" && watches_) {
    AddRequest destination;
    // Both parts have to parse: an unusable folder or a contradictory destination falls through to
    // the bad-request answer.
    if (std::string folder = requestedFolder(request);
        !folder.empty() && parseDestination(request, destination)) {
      return watchFolder(destination, folder, connection);
    }
  } else if (command == "unwatch" && watches_) {
    if (std::string folder = requestedFolder(request); !folder.empty()) {
      return unwatchFolder(folder, connection);
    }
  }
  // Reached by unknown commands, by known ones whose fields do not parse, and by watch and unwatch
  // when there is no watches_.
  connection.Send(
      errorAnswer(kBadRequestCode, "This version of the uploader does not know this command."));
}

account::Snapshot CommandService::settled(platform::command::Connection& connection) {
  auto [limit, cancel] = base::WithTimeout(connection.Ctx(), kSettleLimit);
  // The loop below sleeps on accountChanges_ and would not notice the limit by itself, so its end
  // wakes that same signal.
  auto timeUp = limit.OnDone([this] { accountChanges_.Wake(); });
  for (;;) {
    // Taken before the snapshot. The other way round, a change between the two calls would be
    // missed and the command could sleep until the limit.
    auto changed = accountChanges_.Current();
    account::Snapshot now = account_.Now();
    const bool busy = now.state == account::State::kRestoring ||
                      now.state == account::State::kOpening || now.state == account::State::kEnding;
    // Ends when the account is no longer busy, the limit is up, or Wait reports that the command
    // left or the uploader closes. The snapshot can therefore still be a busy one, and callers
    // have to check it. Pairing does not count as busy and is returned at once.
    if (!busy || limit.Done() || !connection.Wait(*changed)) {
      cancel();
      return now;
    }
  }
}

void CommandService::add(const AddRequest& add, platform::command::Connection& connection) {
  const base::Context& ctx = connection.Ctx();
  (void)settled(connection);
  // The snapshot from settled is dropped: the call was there for its waiting, and AddPhotos
  // reports through refusal when the target cannot be used.
  account::AddOutcome added =
      account_.AddPhotos(ctx, add.paths, targetOf(add), {.dataDir = dataDir_, .request = ""});
  if (added.refusal) {
    connection.Send(refusalAnswer(*added.refusal));
    return;
  }
  const account::IntakeOutcome& outcome = added.intake;
  const std::vector<std::string>& accepted = added.accepted;
  // The photos are added by now, so the hook runs before the journal is read back, a step that can
  // fail and end the command early.
  if (hooks_.added) hooks_.added(outcome);

  // Each photo's job: the one the duplicate rule kept for its path and destination.
  const platform::HandoffDestination& d = added.destination;
  const std::set<std::string> wanted(accepted.begin(), accepted.end());
  auto found = store_.UploadsAt(ctx, d.Account, d.Origin, {d.Gallery, d.Scene, d.Name}, accepted);
  if (!found.ok()) {
    connection.Send(errorAnswer(kFailedCode, "Could not read the uploads. Try again."));
    return;
  }
  // A reference into found, edited below: the wait loop updates the jobs in place and the final
  // report erases each entry as it is written.
  std::map<std::string, journal::Job>& byPath = *found;
  std::vector<std::string> refused;
  for (const auto& path : add.paths) {
    std::error_code ec;
    // accepted holds paths as the intake spells them, so the lookup goes through intakePath while
    // refused keeps the request's own spelling. Folders are not listed. A path that cannot be
    // examined counts as a file, so it is refused unless it was accepted.
    if (!std::filesystem::is_directory(path, ec) && !wanted.count(account::intakePath(path)))
      refused.push_back(path);
  }
  // A photo is added, or added before, only when a job of its own path holds it.
  std::vector<std::string> notAdded;
  // Goes through a set because accepted can repeat a path, and the list's size enters the figures:
  // for a, a, b with a job for b alone, notAdded is [a] and counts one.
  for (const auto& path : std::set<std::string>(accepted.begin(), accepted.end())) {
    if (!byPath.count(path)) notAdded.push_back(path);
  }
  // Worked out before any waiting, so the counts and the summary describe the intake, whatever
  // becomes of the photos afterwards.
  const account::IntakeFigures figures =
      account::intakeFigures(outcome.Added, outcome.Summary, static_cast<int64_t>(notAdded.size()));
  const std::string summary = account::intakeText(figures);

  if (add.wait) {
    std::set<std::string> pending;
    for (const auto& [path, job] : byPath) {
      // A photo that has settled already gets no line of its own; it appears in the closing
      // document.
      if (!settledJob(job)) pending.insert(path);
    }
    while (!pending.empty()) {
      // Fetched before the query, so that a job ending while the journal is read still ends the
      // Wait below.
      auto changed = store_.Changes();
      // One look at the journal per change, however many photos wait: only the jobs that
      // may have settled come back.
      std::vector<std::string> ids;
      // pending was filled from byPath's keys, so this lookup finds an entry and does not insert
      // an empty job.
      for (const auto& path : pending) ids.push_back(byPath[path].ID);
      auto fresh = store_.FindUploads(
          ctx, d.Account, d.Origin, ids,
          {journal::StateComplete, journal::StateCancelled, journal::StateAttention});
      // When the query failed the loop is skipped, every path stays pending, and the next journal
      // change brings another try.
      for (auto it = pending.begin(); fresh.ok() && it != pending.end();) {
        journal::Job& job = byPath[*it];
        if (auto found = fresh->Jobs.find(job.ID); found != fresh->Jobs.end()) job = found->second;
        // A job gone from the journal will not settle any more. It is reported as removed, which
        // also makes "arrived" false in the closing document, since job refers to the entry in
        // byPath.
        if (fresh->Missing.count(job.ID)) {
          job.State = "removed";
        } else if (!settledJob(job)) {
          // Not among the jobs returned, or returned as complete without being terminal: the path
          // keeps waiting.
          ++it;
          continue;
        }
        connection.Send(answer(Json{{"photo", photoJson(*it, job)}}));
        it = pending.erase(it);
      }
      if (pending.empty() || !connection.Wait(*changed)) break;
    }
    if (!pending.empty()) return;  // the command left, or the uploader closes
  }

  Json photos = Json::array();
  bool allArrived = true;
  // Follows accepted rather than the map, so the photos are reported in the order the intake took
  // them and not sorted by path.
  for (const auto& path : accepted) {
    auto it = byPath.find(path);
    if (it == byPath.end()) continue;
    photos.push_back(photoJson(path, it->second));
    allArrived = allArrived && arrived(it->second);
    byPath.erase(it);  // a path given twice is reported once
  }
  Json document{{"request", added.request},
                {"destination", destinationJson(d)},
                {"added", figures.added},
                {"already_added", figures.alreadyAdded},
                {"skipped", figures.skipped},
                {"unreadable", figures.unreadable},
                {"misnamed", figures.misnamed},
                {"refused", refused},
                {"not_added", notAdded},
                {"summary", summary},
                {"photos", photos}};
  // allArrived starts true and covers the photos that have a job, so the two lists of those
  // without one are tested as well. One photo complete and one cancelled gives false.
  if (add.wait) document["arrived"] = allArrived && refused.empty() && notAdded.empty();
  connection.Send(answer(document));
}

// Being signed out is no error here: the document then has a null destination, zero counts and no
// jobs. Failing to list the uploads is an error.
void CommandService::status(platform::command::Connection& connection) {
  const account::Snapshot now = settled(connection);
  Json document{{"account",
                 {{"state", stateName(now.state)},
                  {"name", now.SignedIn() ? Json(now.accountName) : Json(nullptr)}}}};
  if (now.SignedIn() && now.destinationChosen) {
    const auto& d = now.destination;
    document["destination"] =
        destinationJson({now.accountID, now.origin, d.Gallery, d.Scene,
                         account::destinationName(d.Name, d.Gallery, d.SceneName)});
  } else {
    document["destination"] = nullptr;
  }

  std::map<std::string, int64_t> counts;
  for (const char* state : {journal::StateQueued, journal::StateUploading, journal::StateProcessing,
                            journal::StateRetrying, journal::StateAttention, journal::StateComplete,
                            journal::StateCancelled}) {
    // Seeded with zero so that these states appear in the answer even when no job is in them. A
    // job in another state would add its own key.
    counts[state] = 0;
  }
  int64_t paused = 0;
  Json jobs = Json::array();
  bool pausedAll = false;
  if (now.SignedIn()) {
    auto listed = store_.VisibleUploads(connection.Ctx(), now.accountID, now.origin);
    if (!listed.ok()) {
      connection.Send(errorAnswer(kFailedCode, "Could not read the uploads. Try again."));
      return;
    }
    for (const auto& job : *listed) {
      ++counts[job.State];
      // "paused" overlaps the states: a queued job on hold counts under both, so the counts can
      // add up to more than the number of jobs. A pause still set on a complete job is ignored.
      const bool jobPaused =
          job.Control == journal::ControlPause && job.State != journal::StateComplete;
      if (jobPaused) ++paused;
      jobs.push_back({{"id", job.ID},
                      {"file", job.Filename},
                      {"destination", job.DestinationName},
                      {"state", job.State},
                      {"paused", jobPaused},
                      {"bytes", job.Bytes},
                      {"uploaded_bytes", job.UploadedBytes},
                      {"message", job.Message}});
    }
    auto held = store_.PausedAll(connection.Ctx(), now.accountID, now.origin);
    // Failing to read this flag reports false and lets the rest of the status through.
    pausedAll = held.ok() && held->Held;
  }
  Json countsJson = Json::object();
  for (const auto& [state, count] : counts) countsJson[state] = count;
  countsJson["paused"] = paused;
  document["paused_all"] = pausedAll;
  document["counts"] = countsJson;

  Json progress = nullptr;
  // The same figures as the window's progress line.
  if (const account::BatchProgress measured = account_.Batch();
      measured.Uploading && measured.Total > 0) {
    Json speed = nullptr, left = nullptr;
    if (measured.BytesPerSecond && *measured.BytesPerSecond > 0) {
      speed = *measured.BytesPerSecond;
      // The test above keeps a zero speed from being divided by; both figures then stay null.
      // Adding 0.5 before the cut rounds to the nearest second: 650 bytes left at 250 a second is
      // 2.6, plus 0.5 is 3.1, so 3.
      left = static_cast<int64_t>(
          static_cast<double>(measured.Total - measured.Sent) / *measured.BytesPerSecond + 0.5);
    }
    progress = {{"sent_bytes", measured.Sent},
                {"total_bytes", measured.Total},
                {"bytes_per_second", speed},
                {"seconds_left", left}};
  }
  document["progress"] = progress;
  Json watches = Json::array();
  if (watches_) {
    for (const auto& state : watches_->List()) watches.push_back(watchJson(state));
  }
  document["watches"] = watches;
  document["jobs"] = jobs;
  connection.Send(answer(document));
}

void CommandService::bulk(bool pause, platform::command::Connection& connection) {
  const account::Snapshot now = settled(connection);
  // The engine pointer is tested besides the sign-in because it is used just below.
  if (!now.SignedIn() || !now.engine) {
    connection.Send(errorAnswer(kNotConnectedCode, "Connect your account in the uploader first."));
    return;
  }
  auto changed = pause ? now.engine->PauseAll() : now.engine->ResumeAll();
  if (!changed.ok()) {
    connection.Send(errorAnswer(kFailedCode, "Could not change the uploads. Try again."));
    return;
  }
  connection.Send(answer(Json{{pause ? "paused" : "resumed", *changed}}));
}

void CommandService::watchFolder(const AddRequest& request, const std::string& folder,
                                 platform::command::Connection& connection) {
  (void)settled(connection);
  // Settled before the folder is examined, so when both are wrong the answer names the
  // destination's problem.
  Settled settledTo = settleDestination(connection.Ctx(), account_, request);
  if (!settledTo.destination) {
    connection.Send(settledTo.refusal);
    return;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    connection.Send(errorAnswer(kNotAFolderCode, "Not a folder: " + folder));
    return;
  }
  const platform::HandoffDestination& d = *settledTo.destination;
  auto added = watches_->Add(folder, {d.Gallery, d.Scene, d.Name});
  // Stays empty when the folder was watched already. That is no failure: the search below then
  // finds the existing watch and answers with "added" false, so the command can be repeated.
  std::string id;
  if (added.ok()) {
    id = added->ID;
  } else if (added.error().Is(account::ErrNoAccount)) {
    connection.Send(errorAnswer(kNotConnectedCode, "Connect your account in the uploader first."));
    return;
  } else if (!added.error().Is(journal::ErrWatchedAlready)) {
    connection.Send(errorAnswer(kFailedCode, "Could not add the watch folder. Try again."));
    return;
  }
  for (const auto& state : watches_->List()) {
    const journal::WatchFolder& w = state.watch;
    // A new watch is found by its ID, an existing one by account, origin, folder, gallery and
    // scene. The gallery's name is left out of the comparison.
    const bool same = id.empty() ? w.Account == d.Account && w.Origin == d.Origin &&
                                       w.Folder == folder && w.Destination.GalleryID == d.Gallery &&
                                       w.Destination.SceneID == d.Scene
                                 : w.ID == id;
    if (same) {
      connection.Send(answer(Json{{"watch", watchJson(state)}, {"added", !id.empty()}}));
      return;
    }
  }
  // The watch is not in the list, for example because it was removed between the two calls, so
  // there is no state to report.
  connection.Send(errorAnswer(kFailedCode, "Could not add the watch folder. Try again."));
}

void CommandService::unwatchFolder(const std::string& folder,
                                   platform::command::Connection& connection) {
  const account::Snapshot now = settled(connection);
  if (!now.SignedIn()) {
    connection.Send(errorAnswer(kNotConnectedCode, "Connect your account in the uploader first."));
    return;
  }
  int64_t removed = 0;
  // One folder can be watched for several destinations; each of them under this account and origin
  // is removed, and "removed" says how many.
  for (const auto& state : watches_->List()) {
    const journal::WatchFolder& w = state.watch;
    if (w.Account != now.accountID || w.Origin != now.origin || w.Folder != folder) continue;
    // Remove returns an error, true when it failed. Watches removed before that stay removed, and
    // repeating the command goes on with the rest.
    if (watches_->Remove(w.ID)) {
      connection.Send(errorAnswer(kFailedCode, "Could not remove the watch folder. Try again."));
      return;
    }
    ++removed;
  }
  if (removed == 0) {
    connection.Send(errorAnswer(kNotAFolderCode, "Not a watch folder: " + folder));
    return;
  }
  connection.Send(answer(Json{{"folder", folder}, {"removed", removed}}));
}

void CommandService::AddLeftovers(const base::Context& ctx) {
  for (const auto& id : platform::SpooledHandoffs(dataDir_)) {
    auto request = platform::ReadHandoff(dataDir_, id);
    if (!request.ok() || !request->Destination) continue;  // the window's to add
    account::AddOutcome added =
        account_.AddPhotos(ctx, request->Paths, account::AddTarget::Settled(*request->Destination),
                           {.dataDir = dataDir_, .request = id});
    // A refusal skips the hook for this handoff and goes on with the next.
    if (added.refusal) continue;
    if (hooks_.added) hooks_.added(added.intake);
  }
}

void CommandService::TidyCopies(const base::Context& ctx, base::Clock& clock) {
  for (;;) {
    // Fetched before the pass, so that an upload ending while copies are being cleared starts
    // another one.
    auto changed = store_.Changes();
    clearCopies(ctx, clock.Now());
    // The first pass runs at once; each later one needs a journal change and then a pause of
    // kTidyPace, so a burst of changes costs one pass. Either wait ends the loop when ctx ends.
    if (changed->Wait(ctx) || clock.Sleep(ctx, kTidyPace)) return;
  }
}

void CommandService::clearCopies(const base::Context& ctx, base::Time now) {
  const std::string copies = platform::HandoffCopies(dataDir_);
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // A missing folder sets ec and gives an empty range instead of throwing; the same goes for an
  // entry in copies that is not a folder.
  for (const auto& folder : std::filesystem::directory_iterator(copies, ec)) {
    for (const auto& file : std::filesystem::directory_iterator(folder.path(), ec)) {
      files.push_back(file.path());
    }
  }
  if (files.empty()) return;
  // Asked after the files were listed. In the other order, a copy whose job was journaled in
  // between would look like one without a job.
  auto ended = store_.EndedUploadsUnder(ctx, copies);
  if (!ended.ok()) return;
  for (const auto& file : files) {
    auto it = ended->find(file.string());
    bool done = it != ended->end() && it->second;
    if (it == ended->end()) {
      // No job names this copy, perhaps because its handoff has not been added yet, so its age
      // decides. lstat looks at the entry itself and not at a link's target; an entry that cannot
      // be examined is left for a later pass.
      struct stat st {};
      if (::lstat(file.c_str(), &st) != 0) continue;
      // Nanoseconds, to match UnixNanos: 2 s and 500 ns give 2,000,000,500. The cast comes before
      // the multiplication so that the product is worked out in 64 bits.
      const int64_t written =
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
      done = written + base::Duration(kCopyGrace).count() < now.UnixNanos();
    }
    // A failed removal is ignored: the file is still there for the next pass to list and try
    // again.
    if (done) (void)platform::RemoveHandoffCopy(dataDir_, file.string());
  }
}

}  // namespace brenvale::app
