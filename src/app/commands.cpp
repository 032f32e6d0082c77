/*
 * Turns a script's command line into one JSON request, sends it over the local socket in the data
 * folder and turns the answers into text, JSON and an exit status. IsCommand recognises the
 * command word, ParseCommand checks the words without touching files or the channel, and
 * RunCommand takes the Command it yields and relies on those checks, such as a watch having its
 * folder. Inside RunCommand the order matters: names are checked, photos copied, the request sent,
 * and only then are copies dropped or reported. The small helpers before them read loosely typed
 * JSON and print the reports.
 */
#include "app/commands.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

#include "app/launch_targets.h"
#include "base/utf8.h"
#include "platform/command_channel.h"
#include "platform/handoff_spool.h"
#include "platform/url.h"

namespace brenvale::app {

using Json = nlohmann::ordered_json;

namespace {

// How long a copy that was just started may take to answer.
constexpr auto kStartLimit = std::chrono::seconds(30);
// The pause before each new attempt to reach a copy that was just started; with kStartLimit this
// allows about 300 attempts.
constexpr auto kStartPace = std::chrono::milliseconds(100);

// A new command needs its word here and its own handling in ParseCommand and RunCommand, which
// compare the names again. A name neither of them knows would be parsed as one without paths and
// reported as a resume or pause.
constexpr const char* kCommands[] = {"add",        "status", "pause-all",
                                     "resume-all", "watch",  "unwatch"};

// Decimal megabytes with one digit, without the unit: 12345678 bytes give "12.3".
std::string megabytes(int64_t bytes) {
  return fmt::format("{:.1f}", static_cast<double>(bytes) / 1e6);
}

// The codes are those of command_service.h, repeated as text, so both places must change together:
// a code not listed here ends as kExitFailed. A folder that cannot be watched shares its status
// with a path that is no photo.
int exitFor(const std::string& code) {
  if (code == "not-connected") return kExitNotConnected;
  if (code == "gallery-not-found") return kExitNoGallery;
  if (code == "bad-request") return kExitUsage;
  if (code == "not-a-folder") return kExitNotAPhoto;
  return kExitFailed;
}

// JSON text of value; text that is not UTF-8 (a gallery id typed in another encoding)
// goes with U+FFFD in place of each byte that is not, rather than failing the command.
std::string jsonText(const Json& value, int indent = -1) {
  // The default indent of -1 keeps the text on one line, with line breaks inside strings escaped,
  // as the channel's JSON lines need. The library's default error handler would throw on text that
  // is not UTF-8.
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Why the command refuses path before it sends anything, or "": a name that is not text
// could only reach the uploader changed, and there name another file or none. (The
// uploader's intake refuses such photos inside folders for the same reason.)
std::string refusalOf(const Command& command, const std::string& path) {
  if (base::ValidUTF8(path)) return "";
  if (command.name == "unwatch") return "Not a watch folder: " + path;
  return "The name of " + path + " is not valid text. Rename it, then " +
         (command.name == "watch" ? "watch" : "add") + " it again.";
}

// Gives "" for null and other types, where get would throw; num does the same with 0 and cuts off
// a fraction.
std::string str(const Json& value) { return value.is_string() ? value.get<std::string>() : ""; }
int64_t num(const Json& value) { return value.is_number() ? value.get<int64_t>() : 0; }

// One photo's end, as add --wait reports it while it waits.
std::string photoLine(const Json& photo) {
  const std::string state = str(photo["state"]);
  const std::string path = str(photo["path"]);
  if (state == "complete") return "Uploaded " + path;
  if (state == "cancelled") return "Cancelled " + path;
  if (state == "removed") return "Removed " + path;
  // Every state not named above lands here, so a state added to the uploader shows as needing
  // attention until it gets its own line.
  const std::string message = str(photo["message"]);
  return "Needs attention: " + path + (message.empty() ? "" : " (" + message + ")");
}

// The later checks override the earlier one: with --wait, a failed upload together with a refused
// path gives 6, not 1. An answer without "arrived" counts as not arrived. With --json nothing is
// printed here, since RunCommand prints the whole document afterwards. The document is const, so
// operator[] needs "refused", "not_added" and "summary" to be present in it.
int reportAdd(const Command& command, const Json& document, std::FILE* out, std::FILE* err) {
  int status = kExitOK;
  if (command.wait && !document.value("arrived", false)) status = kExitNotAllArrived;
  const Json& refused = document["refused"];
  const Json& notAdded = document["not_added"];
  if (refused.is_array() && !refused.empty()) status = kExitNotAPhoto;
  if (notAdded.is_array() && !notAdded.empty()) status = kExitNotAPhoto;
  if (command.json) return status;
  for (const auto& path : refused) fmt::print(err, "Not a photo: {}\n", str(path));
  for (const auto& path : notAdded) fmt::print(err, "Not added: {}\n", str(path));
  fmt::print(out, "{}\n", str(document["summary"]));
  return status;
}

void reportStatus(const Json& document, std::FILE* out) {
  const Json& account = document["account"];
  // A name that is a string is what marks the account as connected; otherwise its state is shown
  // instead.
  if (account["name"].is_string()) {
    fmt::print(out, "Connected to {}", str(account["name"]));
    if (document["destination"].is_object())
      fmt::print(out, " · {}", str(document["destination"]["name"]));
    fmt::print(out, "\n");
  } else {
    fmt::print(out, "Not connected ({})\n", str(account["state"]));
  }
  const Json& counts = document["counts"];
  // Several states are folded into one figure: 3 queued and 2 retrying show as "5 waiting", and
  // photos being processed count as uploading in the line below.
  const int64_t waiting = num(counts["queued"]) + num(counts["retrying"]);
  fmt::print(out, "{} uploading, {} waiting, {} paused, {} need attention, {} uploaded\n",
             num(counts["uploading"]) + num(counts["processing"]), waiting, num(counts["paused"]),
             num(counts["attention"]), num(counts["complete"]));
  if (document.value("paused_all", false)) fmt::print(out, "Uploads paused (Pause all).\n");
  if (const Json& progress = document["progress"]; progress.is_object()) {
    fmt::print(out, "{} / {} MB", megabytes(num(progress["sent_bytes"])),
               megabytes(num(progress["total_bytes"])));
    // The speed and the time left are shown together or not at all, depending on the speed alone:
    // 2500000 bytes per second and 40 seconds give "2.5 MB/s · 40 s left".
    if (progress["bytes_per_second"].is_number()) {
      fmt::print(out, " · {:.1f} MB/s · {} s left",
                 progress["bytes_per_second"].get<double>() / 1e6, num(progress["seconds_left"]));
    }
    fmt::print(out, "\n");
  }
  for (const auto& watch : document["watches"]) {
    fmt::print(out, "Watch folder {} → {}: {}{}\n", str(watch["folder"]),
               str(watch["destination"]["name"]), str(watch["state"]),
               watch["reason"].is_string() ? " (" + str(watch["reason"]) + ")" : "");
    // An uploader from before this field sends none.
    const auto misnamed = watch.find("misnamed");
    // The field is looked up with find because operator[] on a const value requires the key to
    // exist. The conditional yields a copy of the list, or an empty one, which lives as long as
    // the loop.
    for (const auto& path : misnamed != watch.end() ? *misnamed : Json::array()) {
      fmt::print(out, "  Not uploaded: {}. Its name is not valid text. Rename it to upload it.\n",
                 str(path));
    }
  }
  // One line per upload with tabs between the fields, so scripts can split it. The paused flag
  // hides the state the upload has underneath.
  for (const auto& job : document["jobs"]) {
    fmt::print(out, "{}\t{}\t{}\t{} / {} MB\t{}\n", str(job["id"]), str(job["file"]),
               job.value("paused", false) ? std::string("paused") : str(job["state"]),
               megabytes(num(job["uploaded_bytes"])), megabytes(num(job["bytes"])),
               str(job["destination"]));
  }
}

}  // namespace

bool IsCommand(const std::string& word) {
  for (const char* command : kCommands) {
    if (word == command) return true;
  }
  return false;
}

// ParseCommand prints this text after each error too. The options and exit statuses in it are
// written by hand and have to follow ParseCommand and ExitStatus.
std::string CommandUsage() {
  return "Commands for scripts (they start the uploader when it is not running):\n"
         "  add [--link LINK | --gallery ID [--scene ID]] [--wait] [--json] [--copy] PATH...\n"
         "    \tAdd photos and folders; without --link or --gallery, to the gallery chosen\n"
         "    \tin the uploader. --wait returns once every photo is uploaded or failed;\n"
         "    \t--copy keeps a copy of each photo file until it is uploaded\n"
         "  status [--json]\n"
         "    \tThe account, the counts, the speed and time left, and every upload\n"
         "  pause-all, resume-all\n"
         "    \tPause or resume all uploads, as the window's controls do\n"
         "  watch [--link LINK | --gallery ID [--scene ID]] [--json] FOLDER\n"
         "    \tUpload the photos saved into FOLDER and its sub-folders from now on,\n"
         "    \tand those already in it; without --link or --gallery, to the gallery\n"
         "    \tchosen in the uploader\n"
         "  unwatch [--json] FOLDER\n"
         "    \tStop watching FOLDER\n"
         "Exit status: 0 done; 1 not every photo arrived (add --wait); 2 usage; 3 the\n"
         "uploader is not running and could not be started; 4 not connected; 5 gallery\n"
         "or scene not found; 6 a path is not a photo or was not added (the others were\n"
         "added), or not a folder (watch, unwatch); 7 failed.\n";
}

// Reads the words from left to right and stops at the first error. The command is set only at the
// very end, so a caller tells by its absence that output is to be shown: with kExitUsage after an
// error, with kExitOK after --help.
CommandParse ParseCommand(const std::string& name, const std::vector<std::string>& words,
                          const std::string& workingDir, const std::string& program) {
  CommandParse parse;
  auto fail = [&](const std::string& message) {
    parse.output = fmt::format("{}: {}\n{}", program, message, CommandUsage());
    parse.exitCode = kExitUsage;
    return parse;
  };
  Command command;
  command.name = name;
  const bool adding = name == "add";
  const bool watching = name == "watch";
  const bool folderOnly = watching || name == "unwatch";
  bool options = true;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Words after "--" are taken as paths, so a file named "-x.jpg" can be added; a second "--" is
    // then a path as well.
    if (options && word == "--") {
      options = false;
      continue;
    }
    // A lone "-" is not an option and goes on to be resolved as a path.
    if (options && word.size() > 1 && word[0] == '-') {
      std::string flag = word, value;
      bool hasValue = false;
      // Splits at the first "=" only, so a value may hold more of them: "--link=a?b=c" gives the
      // value "a?b=c".
      if (auto eq = word.find('='); eq != std::string::npos) {
        flag = word.substr(0, eq);
        value = word.substr(eq + 1);
        hasValue = true;
      }
      // Without "=", the next word is the value whatever it begins with, and moving i on keeps the
      // loop from reading it again as an option or a path.
      auto takeValue = [&]() -> bool {
        if (hasValue) return true;
        if (i + 1 >= words.size()) return false;
        value = words[++i];
        return true;
      };
      // Switches do not accept a value: "--json=1" matches no switch and ends in the "does not
      // take" error below.
      if (flag == "--json" && !hasValue) {
        command.json = true;
      } else if (adding && flag == "--wait" && !hasValue) {
        command.wait = true;
      } else if (adding && flag == "--copy" && !hasValue) {
        command.copy = true;
      } else if ((adding || watching) &&
                 (flag == "--link" || flag == "--gallery" || flag == "--scene")) {
        // An empty value is refused, because an empty link, gallery or scene means further down
        // that the option was not given. When an option is repeated, the last value wins.
        if (!takeValue() || value.empty()) return fail(fmt::format("{} needs a value", flag));
        (flag == "--link"      ? command.link
         : flag == "--gallery" ? command.gallery
                               : command.scene) = value;
      } else if (flag == "-h" || flag == "--help") {
        parse.output = CommandUsage();
        return parse;
      } else {
        return fail(fmt::format("{} does not take {}", name, word));
      }
      continue;
    }
    // Applies to "status", "pause-all" and "resume-all", which act on the whole uploader.
    if (!adding && !folderOnly) return fail(fmt::format("{} takes no paths", name));
    if (folderOnly && !command.paths.empty()) return fail(fmt::format("{} takes one folder", name));
    const std::string path = PhotoPath(word, workingDir);
    if (path.empty()) return fail(fmt::format("not a local file: {}", word));
    command.paths.push_back(path);
  }
  if (folderOnly && command.paths.empty()) return fail(fmt::format("{} needs a folder", name));
  if (adding || watching) {
    if (adding && command.paths.empty()) return fail("add needs at least one photo or folder");
    // This comes before the scene check, so a scene given with a link but no gallery is refused
    // there for lacking --gallery.
    if (!command.link.empty() && !command.gallery.empty())
      return fail("--link and --gallery cannot be used together");
    if (!command.scene.empty() && command.gallery.empty()) return fail("--scene needs --gallery");
    // Only the form of the link is checked here. Whether it names a gallery is for the running
    // copy to tell, with "gallery-not-found".
    if (!command.link.empty() && !platform::ParseURL(command.link).ok())
      return fail("--link is not an upload link");
  }
  parse.command = std::move(command);
  return parse;
}

// Checks names, makes copies, builds the request, exchanges it and reports, in that order. The
// first unusable name or failed copy ends the command before anything is sent, so none of its
// other photos are added either. Errors go to err as text; where --json also puts an error
// document on out, the message is the same.
int RunCommand(const Command& command, const std::string& dataDir, const StartCopy& start,
               std::FILE* out, std::FILE* err, base::Clock& clock) {
  const std::string socketPath = dataDir + "/" + platform::command::kSocketName;
  for (const auto& path : command.paths) {
    const std::string refusal = refusalOf(command, path);
    if (refusal.empty()) continue;
    const bool folder = command.name != "add";
    if (command.json) {
      fmt::print(out, "{}\n",
                 jsonText(Json{
                     {"error",
                      {{"code", folder ? "not-a-folder" : "bad-request"}, {"message", refusal}}}}));
    }
    fmt::print(err, "{}\n", refusal);
    // The status is set directly rather than through exitFor, which would turn "bad-request" into
    // kExitUsage.
    return kExitNotAPhoto;
  }
  Json request{{"command", command.name}};
  std::vector<std::string> copies;
  // Copies that never reached a request, or that the uploader refused, go again.
  auto dropCopies = [&](const std::vector<std::string>& which) {
    for (const auto& copy : which) (void)platform::RemoveHandoffCopy(dataDir, copy);
  };
  if (command.copy) {
    // Copies are all or nothing: if the third photo cannot be copied, the two copies already made
    // are removed. Each copy is appended in the order of the paths, so copies[i] belongs to
    // paths[i], which the map of originals below depends on.
    for (const auto& path : command.paths) {
      auto copy = platform::CopyForHandoff(dataDir, path);
      if (!copy.ok()) {
        dropCopies(copies);
        const std::string message = copy.error().Is(platform::ErrNotAFile)
                                        ? "Not a photo: " + path
                                        : "Could not copy " + path + ": " + copy.error().Message();
        if (command.json) {
          fmt::print(out, "{}\n",
                     jsonText(Json{{"error",
                                    {{"code", copy.error().Is(platform::ErrNotAFile) ? "bad-request"
                                                                                     : "failed"},
                                     {"message", message}}}}));
        }
        fmt::print(err, "{}\n", message);
        return copy.error().Is(platform::ErrNotAFile) ? kExitNotAPhoto : kExitFailed;
      }
      copies.push_back(*copy);
    }
    // The flush has to succeed before the request goes out, because the calling program may delete
    // its own files once the command has returned and the copies are then all that is left.
    if (base::Error flushed = platform::FlushHandoffCopies(dataDir)) {
      dropCopies(copies);
      fmt::print(err, "Could not keep the copies: {}\n", flushed.Message());
      return kExitFailed;
    }
  }
  // What the command was given, for the copies the uploader names in its answers.
  std::map<std::string, std::string> originals;
  for (size_t i = 0; i < copies.size(); ++i) originals[copies[i]] = command.paths[i];
  // Replaces the path in place when it is one of the copies and leaves others as they are. Without
  // --copy the map is empty and nothing changes.
  auto asGiven = [&](Json& path) {
    if (auto it = originals.find(str(path)); it != originals.end()) path = it->second;
  };
  if (command.name == "add") {
    request["paths"] = command.copy ? copies : command.paths;
    if (!command.link.empty()) request["link"] = command.link;
    if (!command.gallery.empty()) request["gallery"] = command.gallery;
    if (!command.scene.empty()) request["scene"] = command.scene;
    request["wait"] = command.wait;
  } else if (command.name == "watch" || command.name == "unwatch") {
    // front needs the one folder that ParseCommand has made sure of. For "unwatch" the destination
    // fields stay empty, since ParseCommand refuses those options there.
    request["folder"] = command.paths.front();
    if (!command.link.empty()) request["link"] = command.link;
    if (!command.gallery.empty()) request["gallery"] = command.gallery;
    if (!command.scene.empty()) request["scene"] = command.scene;
  }
  const std::string line = jsonText(request);

  std::optional<Json> document;
  // Called for each answer line. Parsing is told not to throw, so a line that is not a JSON object
  // is passed over. Photo lines are progress and are dropped with --json; any other object becomes
  // the document, a later one replacing an earlier one.
  auto onAnswer = [&](const std::string& answer) {
    Json parsed = Json::parse(answer, nullptr, false);
    if (!parsed.is_object()) return;
    if (parsed.contains("photo")) {
      asGiven(parsed["photo"]["path"]);
      if (!command.json) {
        fmt::print(out, "{}\n", photoLine(parsed["photo"]));
        // Without the flush, a script reading through a pipe would see the progress only when the
        // buffer fills or the command ends.
        std::fflush(out);
      }
      return;
    }
    document = std::move(parsed);
  };

  base::Error failure = platform::command::Exchange(socketPath, line, onAnswer);
  if (failure.Is(platform::command::ErrNoRunningCopy)) {
    // Reached only when no copy answered. If start fails, failure keeps its value and the command
    // ends below with kExitNoRunningCopy.
    auto running = start();
    if (running.ok()) {
      // Adds the limit to a time in nanoseconds, which relies on base::Duration counting
      // nanoseconds.
      const auto deadline = clock.Now().UnixNanos() + base::Duration(kStartLimit).count();
      // Tries again only while no copy can be reached, the started one still runs and the limit
      // has not passed. Any other failure ends the loop, because the request may have been taken
      // and sending it again could carry it out twice.
      while (failure.Is(platform::command::ErrNoRunningCopy) && (*running)() &&
             clock.Now().UnixNanos() < deadline) {
        (void)clock.Sleep(base::Context::Background(), kStartPace);
        failure = platform::command::Exchange(socketPath, line, onAnswer);
      }
    }
  }

  auto error = [&](const char* code, const std::string& message, int status) {
    if (command.json) {
      fmt::print(out, "{}\n", jsonText(Json{{"error", {{"code", code}, {"message", message}}}}));
    }
    fmt::print(err, "{}\n", message);
    return status;
  };
  // The document decides, not failure: an exchange that broke off after its final answer still
  // counts as answered.
  if (!document) {
    // A copy that closed before it answered may have taken the request: its copies stay.
    if (failure.Is(platform::command::ErrNoRunningCopy)) dropCopies(copies);
    if (failure.Is(platform::command::ErrNoRunningCopy)) {
      return error("not-running", "The uploader is not running and could not be started.",
                   kExitNoRunningCopy);
    }
    return error("not-running", "The uploader closed before it answered.", kExitNoRunningCopy);
  }
  if (const auto it = document->find("error"); it != document->end()) {
    const std::string code = str((*it)["code"]);
    // After "failed" some uploads may already be in the journal and need their copies. Those that
    // no upload names are left to CommandService::TidyCopies, which removes them once they are
    // older than kCopyGrace.
    if (code != "failed") dropCopies(copies);  // refused before anything was written
    return error(code.c_str(), str((*it)["message"]), exitFor(code));
  }

  int status = kExitOK;
  if (command.name == "add") {
    if (command.copy) {
      // Copies no job holds are of no use.
      std::vector<std::string> unused;
      for (const char* key : {"refused", "not_added"}) {
        for (auto& path : (*document)[key]) {
          // The copy's path must be collected before asGiven overwrites it with the original's;
          // the other way round, the user's own path would be passed to RemoveHandoffCopy.
          unused.push_back(str(path));
          asGiven(path);
        }
      }
      for (auto& photo : (*document)["photos"]) asGiven(photo["path"]);
      dropCopies(unused);
    }
    // Runs after the paths have been put back, so the report and the JSON below name the files as
    // the command was given them.
    status = reportAdd(command, *document, out, err);
  } else if (!command.json && command.name == "status") {
    reportStatus(*document, out);
  } else if (!command.json && command.name == "watch") {
    const Json& watch = (*document)["watch"];
    fmt::print(out, "{} {} → {}.\n",
               document->value("added", false) ? "Watching" : "Already watching",
               str(watch["folder"]), str(watch["destination"]["name"]));
  } else if (!command.json && command.name == "unwatch") {
    fmt::print(out, "Stopped watching {}.\n", str((*document)["folder"]));
  } else if (!command.json) {
    // The answer's key tells which of the two commands ran: {"paused": 1} prints "Paused 1
    // upload." and {"resumed": 3} prints "Resumed 3 uploads."
    const bool paused = document->contains("paused");
    const int64_t count = num((*document)[paused ? "paused" : "resumed"]);
    fmt::print(out, "{} {} upload{}.\n", paused ? "Paused" : "Resumed", count,
               count == 1 ? "" : "s");
  }
  // Printed last, and over several lines, unlike the one-line error documents. The status is the
  // one from reportAdd, or kExitOK for the other commands.
  if (command.json) fmt::print(out, "{}\n", jsonText(*document, 2));
  return status;
}

}  // namespace brenvale::app
