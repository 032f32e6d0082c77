// The command line for scripts with the real program, connected (a token in the test's
// own keyring) to the real development service: a command starts the uploader when
// none runs, photos it adds arrive byte-identical, the refusals end with their exit
// statuses, and a kill -9 of the uploader while a command adds 500 photos loses and
// duplicates none of them.
//
// Runs inside tests/platform/with_keyring.sh, like the display-loss test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "app/process.h"
#include "app/run_uploader.h"
#include "base/files.h"
#include "e2e/devservice_process.h"
#include "e2e/service_http.h"
#include "platform/command_channel.h"
#include "platform/handoff_spool.h"
#include "platform/keychain.h"
#include "support/jpeg.h"
#include "support/temp_dir.h"

namespace brenvale::testing {
namespace {

using namespace std::chrono_literals;

// The status stays optional, so comparing it with a number also fails when Wait gave none. With
// exceptions off, output that is not JSON parses to a discarded value instead of throwing in
// document().
struct Ran {
  std::optional<int> status;
  std::string out, err;
  nlohmann::json document() const { return nlohmann::json::parse(out, nullptr, false); }
};

// Reads to the end of the stream instead of asking for the size first, because files under /proc
// report a size of zero. A file that cannot be opened gives an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service_.origin().empty());
    // As the program spells it, whatever the temporary folder's own spelling.
    data_ = std::filesystem::canonical(dir_.path()).string() + "/data";
    ASSERT_EQ(mkdir(data_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ / "config").c_str(), 0700), 0);
    const std::string token = http_.PairAutoApproved();
    auto client = api::Client::New(service_.origin());
    ASSERT_TRUE(client.ok()) << client.error().Message();
    origin_ = (*client)->Origin();
    auto session = (*client)->Session(base::Context::Background(), token, false);
    ASSERT_TRUE(session.ok()) << session.error().Message();
    account_ = session->AccountID;
    ASSERT_FALSE(platform::Keychain().Save(base::Context::Background(), origin_, token))
        << "no Secret Service: run this test inside tests/platform/with_keyring.sh";
  }

  void TearDown() override {
    for (const auto& folder : {data_, otherData_}) {
      for (pid_t pid : ProcessesNaming(folder)) kill(pid, SIGKILL);
    }
  }

  // The offscreen platform lets Qt run without a display, and the config folder keeps settings
  // inside the test's own folder. The leak setting is appended to ASAN_OPTIONS so that options the
  // caller already set stay in force.
  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", dir_ / "config"},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"ASAN_OPTIONS",
             std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                 ":detect_leaks=0"}};
  }

  std::vector<std::string> launchArgs() const { return {"-data-dir", data_, "-app-url", origin_}; }

  // Runs program with args; its output lands in files of the test's folder.
  std::unique_ptr<Process> startProgram(const std::string& program,
                                        const std::vector<std::string>& args,
                                        std::map<std::string, std::string> environment) {
    // With sh -c, the first word after the script becomes $0 and the rest "$@", so paths with
    // spaces or quotes pass through unchanged. exec replaces the shell, which makes the Process's
    // pid that of the program itself; the kill test relies on this to spare its command.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$ERR\"", program};
    shell.insert(shell.end(), args.begin(), args.end());
    // Both files are shared by every run in a test and truncated by the next one, so finish a run
    // before starting another.
    environment["OUT"] = dir_ / "out";
    environment["ERR"] = dir_ / "err";
    return std::make_unique<Process>("/bin/sh", shell, environment);
  }
  // Runs the program with a command.
  std::unique_ptr<Process> start(const std::vector<std::string>& words) {
    // The launch options must come before the command's words, since options end at the first
    // positional word and the command name is one.
    std::vector<std::string> args = launchArgs();
    args.insert(args.end(), words.begin(), words.end());
    return startProgram(UPLOADER_BINARY, args, env());
  }
  Ran finish(Process& process, std::chrono::milliseconds limit) {
    Ran ran;
    // The wait comes before the reads, otherwise the files could still be partly written.
    ran.status = process.Wait(limit);
    ran.out = readAll(dir_ / "out");
    ran.err = readAll(dir_ / "err");
    return ran;
  }
  Ran command(const std::vector<std::string>& words, std::chrono::milliseconds limit = 120s) {
    auto process = start(words);
    return finish(*process, limit);
  }

  std::string journal() const { return data_ + "/" + app::kJournalFileName; }

  // The uploader for folder, started with args (its data folder among them) and env;
  // returns once it serves commands.
  std::unique_ptr<Process> startUploader(const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& environment,
                                         const std::string& folder) {
    FolderWatch watch(folder);
    auto uploader = std::make_unique<Process>(UPLOADER_BINARY, args, environment);
    EXPECT_TRUE(watch.WaitForNew(platform::command::kSocketName, 60s)) << folder;
    return uploader;
  }
  std::unique_ptr<Process> startUploader() { return startUploader(launchArgs(), env(), data_); }

  // Waits until the job of path holds a photo of the service, and returns its upload.
  std::string uploadedAs(const std::string& path) {
    std::string upload;
    FolderWatch journal(data_);
    journal.WaitUntil(
        [&] {
          for (const auto& job : jobs()) {
            if (job.path == path && !job.photo.empty()) upload = job.upload;
          }
          return !upload.empty();
        },
        120s);
    return upload;
  }

  // The device and inode a job recorded for its file.
  std::string identityOf(const std::string& path) {
    std::string identity;
    for (auto& r : JournalRows(journal().c_str(),
                               "SELECT path, json_extract(payload, '$.File.Device') || ':' || "
                               "json_extract(payload, '$.File.Inode') FROM upload_jobs")) {
      if (r[0] == path) identity = r[1];
    }
    return identity;
  }

  // Path, gallery, scene and the service's upload and photo ids of every job, read
  // beside the running program.
  struct Row {
    std::string path, gallery, scene, upload, photo;
  };
  // Rows come in the order they were added. The upload and photo ids are taken from the JSON
  // payload, and the tests read an empty photo id as "not uploaded yet".
  std::vector<Row> jobs() const {
    std::vector<Row> rows;
    for (auto& r : JournalRows(journal().c_str(),
                               "SELECT path, gallery, scene, json_extract(payload, '$.UploadID'), "
                               "json_extract(payload, '$.PhotoID') "
                               "FROM upload_jobs ORDER BY rowid")) {
      rows.push_back({r[0], r[1], r[2], r[3], r[4]});
    }
    return rows;
  }

  TempDir dir_;
  std::string data_;
  std::string otherData_ = "/nonexistent";  // a second data folder a test uses
  // http_ is built from service_.origin(), so service_ has to be declared before it. dir_ comes
  // first of all and is therefore destroyed last, after everything that may use its files.
  e2e::DevServiceProcess service_{{"--auto-approve"}};
  e2e::ServiceHttp http_{service_.origin()};
  std::string origin_, account_;
};

TEST_F(CommandsTest, ACommandStartsTheUploaderAddsPhotosThatArriveWholeAndTellsWhatWentWrong) {
  std::map<std::string, std::string> bytes;  // path → content
  for (int i = 0; i < 3; ++i) {
    const std::string name = "shoot/IMG_" + std::to_string(i) + ".jpg";
    bytes[dir_ / name] = MakeJpeg(300'000 + static_cast<size_t>(i) * 1000, i + 1);
    dir_.WriteFile(name, bytes[dir_ / name]);
  }
  dir_.WriteFile("shoot/notes.txt", "not a photo");

  // No copy runs: the command starts one, which restores the saved connection.
  Ran added = command({"add", "--gallery", "gal-0001", "--scene", "sec-0001-1", "--wait", "--json",
                       dir_ / "shoot"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  ASSERT_EQ(ProcessesNaming(data_).size(), 1u) << "the started copy keeps running";
  nlohmann::json document = added.document();
  EXPECT_EQ(document["added"], 3);
  EXPECT_EQ(document["skipped"], 1);
  EXPECT_EQ(document["arrived"], true);
  EXPECT_EQ(document["destination"]["name"], "Orchard Portraits 2021 / Part 1");
  ASSERT_EQ(document["photos"].size(), 3u);
  for (const auto& photo : document["photos"]) EXPECT_EQ(photo["state"], "complete") << photo;

  // What the service received is what was on disk.
  std::set<std::string> arrived;
  for (const auto& job : jobs()) {
    ASSERT_FALSE(job.photo.empty()) << job.path;
    EXPECT_EQ(job.scene, "sec-0001-1");
    EXPECT_TRUE(http_.Get("/photos/" + job.upload + ".jpg").raw == bytes[job.path]) << job.path;
    arrived.insert(job.path);
  }
  EXPECT_EQ(arrived.size(), 3u);

  Ran status = command({"status", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  document = status.document();
  EXPECT_EQ(document["account"]["state"], "connected");
  EXPECT_EQ(document["counts"]["complete"], 3);
  EXPECT_EQ(document["jobs"].size(), 3u);

  // The same photos again are already added, and a text says so.
  Ran again = command({"add", "--gallery", "gal-0001", "--scene", "sec-0001-1", dir_ / "shoot"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Added 0 photos. 3 already added. Skipped 1 other file.\n");

  // From here on every part stays in flight for a while, so the photo that the "not a
  // photo" case adds is still uploading when Pause all comes.
  http_.SetFaults({{"path", "/storage/"}, {"latencyMs", 5000}});
  const struct {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string err;
  } refusals[] = {
      {"unknown gallery",
       {"add", "--gallery", "gal-9999", dir_ / "shoot"},
       5,
       "No gallery gal-9999 in this account.\n"},
      {"unknown scene",
       {"add", "--gallery", "gal-0001", "--scene", "sec-9", dir_ / "shoot"},
       5,
       "No scene sec-9 in the gallery Orchard Portraits 2021.\n"},
      {"no gallery named or chosen",
       {"add", dir_ / "shoot"},
       5,
       "Choose a gallery in the uploader, or name one with --gallery.\n"},
      {"not a photo",
       {"add", "--gallery", "gal-0002", dir_ / "shoot/notes.txt", dir_ / "missing.jpg",
        dir_ / "shoot/IMG_0.jpg"},
       6,
       "Not a photo: " + dir_ / "shoot/notes.txt" + "\nNot a photo: " + dir_ / "missing.jpg" +
           "\n"},
      {"no paths", {"add", "--gallery", "gal-0002"}, 2, ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    Ran ran = command(c.words);
    EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
    if (!c.err.empty()) {
      EXPECT_EQ(ran.err, c.err);
    }
  }

  Ran paused = command({"pause-all"});
  EXPECT_EQ(paused.status, 0);
  EXPECT_EQ(paused.out, "Paused 1 upload.\n");
  EXPECT_EQ(command({"status", "--json"}).document()["paused_all"], true);
  Ran resumed = command({"resume-all"});
  EXPECT_EQ(resumed.status, 0);
  EXPECT_EQ(resumed.out, "Resumed 1 upload.\n");
}

TEST_F(CommandsTest, FiveHundredPathsWithMissingOtherAndAlreadyAddedOnesLoseNoneOfThePhotos) {
  // 440 photos, 20 of them added before; 30 paths that name nothing; 30 other files.
  std::vector<std::string> words = {"add", "--gallery", "gal-0006", "--json"};
  std::vector<std::string> earlier = {"add", "--gallery", "gal-0006"};
  std::vector<std::string> refused;
  for (int i = 0; i < 440; ++i) {
    const std::string path = dir_.WriteFile("mixed/IMG_" + std::to_string(i) + ".jpg",
                                            EncodeJpeg(8, 8, static_cast<uint32_t>(i)));
    words.push_back(path);
    // The first 20 photos also go into the earlier command, which is what splits the 440 into 420
    // added and 20 already added.
    if (i < 20) earlier.push_back(path);
  }
  for (int i = 0; i < 30; ++i) {
    refused.push_back(dir_ / ("mixed/gone_" + std::to_string(i) + ".jpg"));
    refused.push_back(dir_.WriteFile("mixed/notes_" + std::to_string(i) + ".txt", "text"));
  }
  words.insert(words.end(), refused.begin(), refused.end());
  // Four words are the command and its options; the rest are 440 photos plus 60 refused paths, 500
  // in all.
  ASSERT_EQ(words.size() - 4, 500u);

  ASSERT_EQ(command(earlier).status, 0);
  Ran ran = command(words);
  // Refused paths set the status to 6 but do not hold back the photos named beside them, as the
  // counts below show.
  EXPECT_EQ(ran.status, 6) << ran.err;
  nlohmann::json document = ran.document();
  EXPECT_EQ(document["added"], 420);
  EXPECT_EQ(document["already_added"], 20);
  EXPECT_EQ(document["photos"].size(), 440u);
  // Compared as sets, so the order in which the refusals are reported does not matter.
  std::set<std::string> said(document["refused"].begin(), document["refused"].end());
  EXPECT_EQ(said, std::set<std::string>(refused.begin(), refused.end()));
  size_t inGallery = 0;
  // The journal is counted as well as the reply: 440 rows mean that the 20 repeated photos did not
  // get a second job.
  for (const auto& job : jobs()) inGallery += job.gallery == "gal-0006" ? 1 : 0;
  EXPECT_EQ(inGallery, 440u);
}

TEST_F(CommandsTest, AKillDuringAnAddOfFiveHundredPhotosLosesAndDuplicatesNone) {
  constexpr int kPhotos = 500;
  std::set<std::string> paths;
  for (int i = 0; i < kPhotos; ++i) {
    const std::string name = "batch/IMG_" + std::to_string(1000 + i) + ".jpg";
    dir_.WriteFile(name, EncodeJpeg(8, 8, static_cast<uint32_t>(i)));
    paths.insert(dir_ / name);
  }
  ASSERT_EQ(mkdir((data_ + "/handoff").c_str(), 0700), 0);

  // Two rounds, each into its own gallery: the uploader is killed as soon as the
  // command's request is written, and once part of the photos are in the journal.
  const struct {
    const char* gallery;
    size_t killAfterJobs;
  } rounds[] = {{"gal-0003", 0}, {"gal-0004", 200}};
  size_t before = 0;
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.gallery);
    {
      FolderWatch watch(data_);
      auto uploader = std::make_unique<Process>(UPLOADER_BINARY, launchArgs(), env());
      ASSERT_TRUE(watch.WaitForNew(platform::command::kSocketName, 60s));
    }
    FolderWatch spool(data_ + "/handoff");
    FolderWatch journal(data_);
    auto adding = start({"add", "--gallery", round.gallery, "--json", dir_ / "batch"});
    ASSERT_TRUE(spool.WaitUntil([&] { return !platform::SpooledHandoffs(data_).empty(); }, 60s));
    if (round.killAfterJobs > 0) {
      journal.WaitUntil([&] { return jobs().size() >= before + round.killAfterJobs; }, 60s);
    }
    for (pid_t pid : ProcessesNaming(data_)) {
      if (pid != adding->pid()) kill(pid, SIGKILL);
    }
    Ran ran = finish(*adding, 60s);
    ASSERT_TRUE(ran.status == 0 || ran.status == 3) << ran.out << ran.err;

    // The next start adds what the killed one had not.
    FolderWatch restart(data_);
    auto next = std::make_unique<Process>(UPLOADER_BINARY, launchArgs(), env());
    ASSERT_TRUE(restart.WaitUntil(
        [&] {
          return platform::SpooledHandoffs(data_).empty() && jobs().size() >= before + kPhotos;
        },
        120s))
        << "the photos handed over were not all added";
    std::map<std::string, int> perPath;
    for (const auto& job : jobs()) {
      if (job.gallery == round.gallery) ++perPath[job.path];
    }
    EXPECT_EQ(perPath.size(), paths.size());
    for (const auto& [path, count] : perPath) EXPECT_EQ(count, 1) << path;
    before += kPhotos;
    next->Signal(SIGTERM);
    EXPECT_EQ(next->Wait(60s), 0);
  }

  // They upload, each once.
  {
    FolderWatch watch(data_);
    auto uploader = std::make_unique<Process>(UPLOADER_BINARY, launchArgs(), env());
    ASSERT_TRUE(watch.WaitUntil(
        [&] {
          size_t done = 0;
          for (const auto& job : jobs()) done += job.photo.empty() ? 0 : 1;
          return done == before;
        },
        600s))
        << "not every photo was uploaded";
    uploader->Signal(SIGTERM);
    EXPECT_EQ(uploader->Wait(60s), 0);
  }
  EXPECT_EQ(http_.Stats()["counters"].value("uploads.completed", 0), static_cast<int>(before));
}

TEST_F(CommandsTest, DarktableExportsHandedOverByTheStorageArriveWholeAfterDarktableDeletesThem) {
  if (access("/usr/bin/lua5.4", X_OK) != 0) GTEST_SKIP() << "no Lua 5.4 here (scripts/setup)";
  std::unique_ptr<Process> uploader;
  {
    FolderWatch watch(data_);
    uploader = std::make_unique<Process>(UPLOADER_BINARY, launchArgs(), env());
    ASSERT_TRUE(watch.WaitForNew(platform::command::kSocketName, 60s));
  }
  // darktable's temporary exports, with names a shell would take apart, and one too
  // short to be a photo.
  std::map<std::string, std::string> bytes;  // file name → content
  std::vector<std::string> exports;
  const char* names[] = {"IMG_200 (edit).jpg", "Ada's IMG_201.jpg", "IMG_202 $(touch x).jpg"};
  for (int i = 0; i < 3; ++i) {
    const std::string name = names[i];
    bytes[name] = MakeJpeg(250'000 + static_cast<size_t>(i), 40 + i);
    exports.push_back(dir_.WriteFile("darktable-export/" + name, bytes[name]));
  }
  exports.push_back(dir_.WriteFile("darktable-export/broken.jpg", "no"));
  // The uploader the storage runs, as the one on PATH would be.
  const std::string wrapper =
      dir_.WriteFile("bin/brenvale-uploader", "#!/bin/sh\nexec '" + std::string(UPLOADER_BINARY) +
                                                  "' -data-dir '" + data_ + "' -app-url '" +
                                                  origin_ + "' \"$@\"\n");
  ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);

  auto environment = env();
  // The storage calls this program with its own words. The wrapper puts the test's -data-dir and
  // -app-url in front of them, so the call reaches the uploader started above and not one with
  // default settings.
  environment["BRENVALE_UPLOADER"] = wrapper;
  std::vector<std::string> args = {
      DARKTABLE_STANDIN_DIR "/drive_storage.lua", DARKTABLE_STANDIN_DIR, DARKTABLE_STORAGE_DIR,
      "brenvale-uploader://upload?handoff=" + http_.MintHandoff("gal-0005")};
  args.insert(args.end(), exports.begin(), exports.end());
  auto lua = startProgram("/usr/bin/lua5.4", args, environment);
  Ran ran = finish(*lua, 120s);
  // One export that could not be handed over does not fail the run: the status is 0 and the
  // message names the file.
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_EQ(ran.out,
            "storage: BRENVALE Uploader\n"
            "takes jpg: true\n"
            "takes tif: false\n"
            "darktable: Handed 3 photos to BRENVALE Uploader. Could not hand over broken.jpg. "
            "Open BRENVALE Uploader and check its connection and gallery.\n");
  // With the originals gone, broken.jpg included, what uploads from here on has to come from the
  // uploader's own copies.
  for (const auto& path : exports)
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "darktable deleted it";

  // The uploader's copies upload to the link's gallery, byte-identical ...
  FolderWatch journal(data_);
  ASSERT_TRUE(journal.WaitUntil(
      [&] {
        size_t uploaded = 0;
        for (const auto& job : jobs()) uploaded += job.photo.empty() ? 0 : 1;
        return uploaded == 3;
      },
      120s));
  for (const auto& job : jobs()) {
    EXPECT_EQ(job.gallery, "gal-0005");
    // The job must point into the copies folder. The copy keeps the export's file name, which is
    // why bytes is keyed by name in this test and not by full path.
    EXPECT_EQ(job.path.rfind(platform::HandoffCopies(data_) + "/", 0), 0u) << job.path;
    EXPECT_TRUE(http_.Get("/photos/" + job.upload + ".jpg").raw == bytes[base::BaseName(job.path)])
        << job.path;
  }
  // ... and go once they are uploaded; the refused one went at once.
  FolderWatch copies(platform::HandoffCopies(data_));
  EXPECT_TRUE(copies.WaitUntil(
      [&] {
        std::error_code ec;
        // With an error code, is_empty returns false on failure, so a missing or unreadable folder
        // does not pass as emptied.
        return std::filesystem::is_empty(platform::HandoffCopies(data_), ec);
      },
      60s))
      << "the copies of uploaded photos stay";
}

// Photos already in a watched folder, moved into it and written into a sub-folder made
// later all arrive byte-identical, each once; status lists the watch and unwatch ends it.
TEST_F(CommandsTest, PhotosInAWatchedFolderArriveWholeOnceEach) {
  std::map<std::string, std::string> bytes;  // path → content
  // Writes a photo and records its content under its full path, the key that job.path is looked up
  // with later. The seeds used, 1 to 3, 10 to 12 and 20 to 21, give each photo a different size
  // argument; seed 1 gives 200977.
  auto photo = [&](const std::string& name, int seed) {
    const std::string content = MakeJpeg(200'000 + static_cast<size_t>(seed) * 977, seed);
    const std::string path = dir_.WriteFile(name, content);
    bytes[dir_ / name] = content;
    return path;
  };
  for (int i = 0; i < 3; ++i) photo("tethered/before_" + std::to_string(i) + ".jpg", i + 1);
  dir_.WriteFile("tethered/notes.txt", "not a photo");

  // The trailing slash is deliberate: the reply shows the path without it, and the second command,
  // given without the slash, must be recognised as the same folder.
  Ran watched = command({"watch", "--gallery", "gal-0005", dir_ / "tethered/"});
  ASSERT_EQ(watched.status, 0) << watched.out << watched.err;
  EXPECT_EQ(watched.out, "Watching " + dir_ / "tethered" + " → Causeway Graduation 2025.\n");
  Ran again = command({"watch", "--gallery", "gal-0005", dir_ / "tethered"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "Already watching " + dir_ / "tethered" + " → Causeway Graduation 2025.\n");

  // Moved in from elsewhere on the same disk, and written into a new sub-folder.
  for (int i = 0; i < 3; ++i) {
    const std::string from = photo("elsewhere/moved_" + std::to_string(i) + ".jpg", 10 + i);
    const std::string to = dir_ / ("tethered/moved_" + std::to_string(i) + ".jpg");
    // A rename on one disk puts the finished file in place without any write inside the watched
    // folder, so this covers arrival by move as distinct from arrival by writing.
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0);
    // The expected content moves to the new path as well, because bytes.size() is the number of
    // uploads awaited and its keys are compared with the jobs' paths.
    bytes[to] = bytes[from];
    bytes.erase(from);
  }
  for (int i = 0; i < 2; ++i) photo("tethered/card 2/later_" + std::to_string(i) + ".jpg", 20 + i);

  FolderWatch journal(data_);
  ASSERT_TRUE(journal.WaitUntil(
      [&] {
        size_t uploaded = 0;
        for (const auto& job : jobs()) uploaded += job.photo.empty() ? 0 : 1;
        // Eight photos: three there before the watch, three moved in and two in the new
        // sub-folder. notes.txt is not in the map.
        return uploaded == bytes.size();
      },
      120s))
      << "not every photo in the folder was uploaded";
  std::set<std::string> arrived;
  for (const auto& job : jobs()) {
    EXPECT_EQ(job.gallery, "gal-0005");
    EXPECT_TRUE(http_.Get("/photos/" + job.upload + ".jpg").raw == bytes[job.path]) << job.path;
    // insert reports false for a path already in the set, which is how a second job for the same
    // photo shows up.
    EXPECT_TRUE(arrived.insert(job.path).second) << "twice: " << job.path;
  }
  EXPECT_EQ(arrived.size(), bytes.size());

  nlohmann::json status = command({"status", "--json"}).document();
  ASSERT_EQ(status["watches"].size(), 1u) << status;
  EXPECT_EQ(status["watches"][0]["folder"], dir_ / "tethered");
  EXPECT_EQ(status["watches"][0]["state"], "watching");
  // The watch's count takes in the three photos that were in the folder before it began.
  EXPECT_EQ(status["watches"][0]["added"], 8);

  Ran stopped = command({"unwatch", dir_ / "tethered"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "Stopped watching " + dir_ / "tethered" + ".\n");
  EXPECT_EQ(command({"status", "--json"}).document()["watches"].size(), 0u);
  // These run after the unwatch above, so the first case asks to end a watch that no longer
  // exists. The last names two folders and is a usage error whose text is not compared.
  const struct {
    std::vector<std::string> words;
    int status;
    std::string err;
  } refusals[] = {
      {{"unwatch", dir_ / "tethered"}, 6, "Not a watch folder: " + dir_ / "tethered" + "\n"},
      {{"watch", "--gallery", "gal-0005", dir_ / "tethered/notes.txt"},
       6,
       "Not a folder: " + dir_ / "tethered/notes.txt" + "\n"},
      {{"watch", "--gallery", "gal-9999", dir_ / "tethered"},
       5,
       "No gallery gal-9999 in this account.\n"},
      {{"watch", dir_ / "tethered", dir_ / "elsewhere"}, 2, ""},
  };
  for (const auto& c : refusals) {
    Ran ran = command(c.words);
    EXPECT_EQ(ran.status, c.status) << c.words[1] << ran.out << ran.err;
    if (!c.err.empty()) {
      EXPECT_EQ(ran.err, c.err);
    }
  }
}

// File names in other encodings are bytes that are not text. Inside a folder or a watched
// folder such a photo is refused with its sentence, named directly it is refused before
// anything is sent, and the running copy answers every command and keeps running; the
// photos beside them arrive byte-identical.
TEST_F(CommandsTest, PhotosWhoseNamesAreNotTextAreRefusedAndTheUploaderKeepsRunning) {
  const std::vector<std::string> misnamed = {
      "odd/caf\xe9.jpg",           // Latin-1
      "odd/\x80lone.jpg",          // a continuation byte alone
      "odd/over\xc0\xaflong.jpg",  // "/" in an overlong form
      "odd/m\xfcnchen/IMG_2.jpg",  // a folder's name
  };
  std::map<std::string, std::string> bytes;  // path → content
  for (const char* name : {"odd/caf\xc3\xa9 ok.jpg", "odd/IMG_1.jpg"}) {
    bytes[dir_ / name] = MakeJpeg(120'000 + bytes.size(), static_cast<uint32_t>(bytes.size() + 1));
    dir_.WriteFile(name, bytes[dir_ / name]);
  }
  for (const auto& name : misnamed) dir_.WriteFile(name, MakeJpeg(90'000, 9));
  const std::string sentence =
      "have names that are not valid text. Rename them, then add them "
      "again.";

  Ran added = command({"add", "--gallery", "gal-0001", "--wait", "--json", dir_ / "odd"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  ASSERT_EQ(ProcessesNaming(data_).size(), 1u) << "the running copy keeps running";
  nlohmann::json document = added.document();
  EXPECT_EQ(document["added"], 2);
  EXPECT_EQ(document["misnamed"], 4);
  EXPECT_EQ(document["refused"].size(), 0u);
  EXPECT_EQ(document["summary"], "Added 2 photos. 4 " + sentence);
  EXPECT_EQ(document["arrived"], true);
  ASSERT_EQ(jobs().size(), 2u);
  for (const auto& job : jobs()) {
    ASSERT_TRUE(bytes.count(job.path)) << job.path;
    EXPECT_TRUE(http_.Get("/photos/" + job.upload + ".jpg").raw == bytes[job.path]) << job.path;
  }
  Ran again = command({"add", "--gallery", "gal-0001", dir_ / "odd"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Added 0 photos. 2 already added. 4 " + sentence + "\n");

  // Named directly (as a path, as a file address, to be copied first, or as the folder to
  // watch) nothing is sent: it could only arrive changed, naming another file or none.
  const std::string latin1 = dir_ / misnamed[0];
  const std::string folder = dir_ / "odd/m\xfcnchen";
  const struct {
    std::vector<std::string> words;
    std::string err;
  } refusals[] = {
      {{"add", "--gallery", "gal-0001", latin1},
       "The name of " + latin1 + " is not valid text. Rename it, then add it again.\n"},
      {{"add", "--gallery", "gal-0001", "--copy", dir_ / "odd/IMG_1.jpg", dir_ / misnamed[1]},
       "The name of " + dir_ / misnamed[1] + " is not valid text. Rename it, then add it again.\n"},
      {{"add", "--gallery", "gal-0001", "file://" + dir_ / "odd/over%C0%AFlong.jpg"},
       "The name of " + dir_ / misnamed[2] + " is not valid text. Rename it, then add it again.\n"},
      {{"watch", "--gallery", "gal-0005", folder},
       "The name of " + folder + " is not valid text. Rename it, then watch it again.\n"},
      {{"unwatch", folder}, "Not a watch folder: " + folder + "\n"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.err);
    Ran ran = command(c.words);
    EXPECT_EQ(ran.status, 6) << ran.out << ran.err;
    EXPECT_EQ(ran.err, c.err);
    std::vector<std::string> json = c.words;
    json.insert(json.begin() + 1, "--json");
    const nlohmann::json error = command(json).document();
    EXPECT_TRUE(error["error"]["message"].is_string()) << error;
  }
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(platform::HandoffCopies(data_), ec) || ec)
      << "a refused command leaves no copies";
  // A gallery id typed in another encoding is looked up, and not found, as text.
  Ran gallery = command({"add", "--gallery", "gal-\xff", latin1.substr(0, latin1.rfind('/'))});
  EXPECT_EQ(gallery.status, 5) << gallery.out << gallery.err;
  EXPECT_EQ(gallery.err, "No gallery gal-\xef\xbf\xbd in this account.\n");
  EXPECT_EQ(jobs().size(), 2u);

  // A watched folder: the photo beside them arrives; they, and an unfinished one, are
  // listed by status, until a rename lets one of them upload.
  const std::string kept = dir_.WriteFile("tether/IMG_3.jpg", MakeJpeg(110'000, 3));
  for (const char* name : {"tether/caf\xe9.jpg", "tether/\x80lone.jpg"}) {
    dir_.WriteFile(name, MakeJpeg(100'000, 4));
  }
  const std::string whole = MakeJpeg(100'000, 5);
  dir_.WriteFile("tether/cut\xe9.jpg", whole.substr(0, 50'000));
  ASSERT_EQ(command({"watch", "--gallery", "gal-0005", dir_ / "tether"}).status, 0);
  nlohmann::json watch;
  FolderWatch journal(data_);
  auto listed = [&](size_t misnamedCount, const std::string& path) {
    for (const auto& job : jobs()) {
      if (job.path != path || job.photo.empty()) continue;
      Ran status = command({"status", "--json"});
      if (status.status != 0) return false;
      watch = status.document()["watches"][0];
      return watch["misnamed"].size() == misnamedCount && watch["incomplete"].size() == 1;
    }
    return false;
  };
  ASSERT_TRUE(journal.WaitUntil([&] { return listed(2, kept); }, 120s)) << watch;
  ASSERT_EQ(ProcessesNaming(data_).size(), 1u) << "the running copy keeps running";
  EXPECT_EQ(watch["added"], 1);
  EXPECT_EQ(watch["misnamed"][0], dir_ / "tether/caf\xef\xbf\xbd.jpg");
  Ran status = command({"status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("  Not uploaded: " + dir_ / "tether/caf\xef\xbf\xbd.jpg" +
                            ". Its name is not valid text. Rename it to upload it.\n"),
            std::string::npos)
      << status.out;

  const std::string renamed = dir_ / "tether/cafe.jpg";
  const std::string content = readAll(dir_ / "tether/caf\xe9.jpg");
  ASSERT_EQ(std::rename((dir_ / "tether/caf\xe9.jpg").c_str(), renamed.c_str()), 0);
  ASSERT_TRUE(journal.WaitUntil([&] { return listed(1, renamed); }, 120s)) << watch;
  EXPECT_EQ(watch["misnamed"][0], dir_ / "tether/\xef\xbf\xbdlone.jpg");
  size_t arrived = 0;
  for (const auto& job : jobs()) {
    if (job.path != renamed) continue;
    EXPECT_TRUE(http_.Get("/photos/" + job.upload + ".jpg").raw == content);
    ++arrived;
  }
  EXPECT_EQ(arrived, 1u);
  EXPECT_EQ(jobs().size(), 4u);

  // Another program of the user's on the channel: a NUL in a path would let the system
  // read only what comes before it (here: watch the tree above), and bytes that are not
  // text are no request at all.
  const std::string socket = data_ + "/" + platform::command::kSocketName;
  const std::string above = dir_.path();
  for (const std::string& request : {
           R"({"command":"watch","gallery":"gal-0005","folder":")" + above + R"(\u0000/x"})",
           R"({"command":"add","gallery":"gal-0001","paths":[")" + above +
               R"(/odd/IMG_1.jpg\u0000x"]})",
           "{\"command\":\"add\",\"paths\":[\"" + latin1 + "\"]}",
       }) {
    SCOPED_TRACE(request);
    std::vector<std::string> answers;
    EXPECT_FALSE(platform::command::Exchange(socket, request,
                                             [&](const std::string& a) { answers.push_back(a); }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(answers[0])["error"]["code"], "bad-request") << answers[0];
  }
  EXPECT_EQ(command({"status", "--json"}).document()["watches"].size(), 1u);
  EXPECT_EQ(jobs().size(), 4u);
}

// A kill -9 of the uploader while photos are written into a watched folder, with more
// written while it is down, loses and duplicates none of them.
TEST_F(CommandsTest, AKillWhilePhotosArriveInAWatchedFolderLosesAndDuplicatesNone) {
  constexpr int kPhotos = 200;
  const std::string folder = dir_ / "incoming";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::unique_ptr<Process> uploader;
  {
    FolderWatch watch(data_);
    uploader = std::make_unique<Process>(UPLOADER_BINARY, launchArgs(), env());
    ASSERT_TRUE(watch.WaitForNew(platform::command::kSocketName, 60s));
  }
  // The command has to succeed before the first photo is written, so that the folder is already
  // being watched when they arrive.
  ASSERT_EQ(command({"watch", "--gallery", "gal-0007", folder}).status, 0);

  // Writes photos from up to but not including to, so (0, 100) and (100, 200) together give 200
  // different names.
  auto write = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      dir_.WriteFile("incoming/IMG_" + std::to_string(5000 + i) + ".jpg",
                     EncodeJpeg(8, 8, static_cast<uint32_t>(i)));
    }
  };
  write(0, kPhotos / 2);
  {
    FolderWatch journal(data_);
    // At least 40 of the first 100 photos have jobs when the kill comes, so the restart has to
    // combine recorded photos with those it must still find.
    ASSERT_TRUE(journal.WaitUntil([&] { return jobs().size() >= 40; }, 120s));
  }
  uploader->Signal(SIGKILL);
  // Waiting for the process to be gone guarantees that the second hundred is written while no
  // uploader runs. The status value is left open because the process ends by a signal.
  ASSERT_TRUE(uploader->Wait(60s).has_value());
  write(kPhotos / 2, kPhotos);  // while nothing watches

  FolderWatch journal(data_);
  // No new watch command is given: the uploader must remember the watch across the kill and look
  // through the folder itself to find what was written meanwhile.
  auto next = std::make_unique<Process>(UPLOADER_BINARY, launchArgs(), env());
  ASSERT_TRUE(journal.WaitUntil(
      [&] {
        size_t uploaded = 0;
        for (const auto& job : jobs()) uploaded += job.photo.empty() ? 0 : 1;
        // The comparison is "at least", so that doubled jobs end the wait and are caught by the
        // exact counts below instead of running into the time limit.
        return uploaded >= kPhotos;
      },
      600s))
      << "not every photo was uploaded";
  std::map<std::string, int> perPath;
  for (const auto& job : jobs()) ++perPath[job.path];
  EXPECT_EQ(perPath.size(), static_cast<size_t>(kPhotos));
  for (const auto& [path, count] : perPath) EXPECT_EQ(count, 1) << path;
  // Asks the service as well, since one job that was sent again after the restart would not show
  // in the journal's rows.
  EXPECT_EQ(http_.Stats()["counters"].value("uploads.completed", 0), kPhotos);
  next->Signal(SIGTERM);
  EXPECT_EQ(next->Wait(60s), 0);
}

// Once a copy is uploaded and removed, the file system gives its inode to the next
// copy it makes: that copy is a new photo, added and uploaded, never taken for the one
// before (which would tell darktable to delete an export that never uploads). A photo
// renamed after it was added is named as not added under its new name.
TEST_F(CommandsTest, ACopyGivenTheInodeOfAnUploadedCopyIsAddedAndUploads) {
  auto uploader = startUploader();
  const std::string copies = platform::HandoffCopies(data_);

  const std::string first = dir_.WriteFile("shoot/IMG_1.jpg", MakeJpeg(210'000, 50));
  ASSERT_EQ(command({"add", "--gallery", "gal-0005", first}).status, 0);
  const std::string renamed = dir_ / "shoot/IMG_1 renamed.jpg";
  ASSERT_EQ(std::rename(first.c_str(), renamed.c_str()), 0);
  Ran again = command({"add", "--gallery", "gal-0005", renamed});
  EXPECT_EQ(again.status, 6);
  EXPECT_EQ(again.out, "Added 0 photos. 1 not added (added before under another name).\n");
  EXPECT_EQ(again.err, "Not added: " + renamed + "\n");

  // Every export is written first: a file made between the removal of one copy and the
  // making of the next could take the inode itself.
  std::vector<std::string> exports;
  std::map<std::string, std::string> bytes;  // export → content
  for (int i = 0; i < 5; ++i) {
    const std::string path = dir_ / ("export/IMG_" + std::to_string(10 + i) + ".jpg");
    bytes[path] = MakeJpeg(220'000 + static_cast<size_t>(i) * 1000, 60 + i);
    exports.push_back(dir_.WriteFile("export/IMG_" + std::to_string(10 + i) + ".jpg", bytes[path]));
  }
  std::string before;  // the identity of the copy uploaded last
  bool reused = false;
  for (size_t i = 0; i < exports.size() && !reused; ++i) {
    SCOPED_TRACE(exports[i]);
    Ran ran = command({"add", "--copy", "--gallery", "gal-0005", "--json", exports[i]});
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    nlohmann::json document = ran.document();
    ASSERT_EQ(document["added"], 1) << ran.out;
    ASSERT_EQ(document["photos"].size(), 1u);
    EXPECT_EQ(document["photos"][0]["path"], exports[i]);
    std::string copy;
    for (const auto& job : jobs()) {
      if (job.path.rfind(copies + "/", 0) == 0 &&
          base::BaseName(job.path) == base::BaseName(exports[i]))
        copy = job.path;
    }
    ASSERT_FALSE(copy.empty()) << "no job for the copy";
    const std::string identity = identityOf(copy);
    reused = identity == before;

    // It arrives whole, and its copy goes.
    const std::string upload = uploadedAs(copy);
    ASSERT_FALSE(upload.empty()) << "the copy was not uploaded";
    EXPECT_TRUE(http_.Get("/photos/" + upload + ".jpg").raw == bytes[exports[i]]);
    FolderWatch cleared(copies);
    ASSERT_TRUE(cleared.WaitUntil(
        [&] {
          std::error_code ec;
          return std::filesystem::is_empty(copies, ec);
        },
        60s))
        << "the uploaded copy stays";
    before = identity;
  }
  EXPECT_TRUE(reused) << "the file system gave no copy the inode of the copy before it, so "
                         "this test could not make the two meet";
}

// In a watched folder, a photo written at once after an uploaded one was deleted takes
// its inode: it is a new photo, and uploads.
TEST_F(CommandsTest, APhotoGivenTheInodeOfAnUploadedOneInAWatchedFolderUploads) {
  auto uploader = startUploader();
  const std::string folder = dir_ / "tethered";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(command({"watch", "--gallery", "gal-0007", folder}).status, 0);

  // Another process may take the freed inode first: try a few photos until one meets.
  std::string current = dir_.WriteFile("tethered/IMG_0.jpg", MakeJpeg(240'000, 80));
  bool reused = false;
  for (int i = 1; i <= 5 && !reused; ++i) {
    ASSERT_FALSE(uploadedAs(current).empty()) << "the photo before was not uploaded";
    struct stat gone {};
    ASSERT_EQ(stat(current.c_str(), &gone), 0);
    const std::string content = MakeJpeg(250'000 + i * 1'000, 80 + i);
    ASSERT_EQ(unlink(current.c_str()), 0);
    current = dir_.WriteFile("tethered/IMG_" + std::to_string(i) + ".jpg", content);
    struct stat made {};
    ASSERT_EQ(stat(current.c_str(), &made), 0);
    reused = made.st_ino == gone.st_ino;

    const std::string upload = uploadedAs(current);
    ASSERT_FALSE(upload.empty()) << "the photo written after a deleted one was not uploaded";
    EXPECT_TRUE(http_.Get("/photos/" + upload + ".jpg").raw == content);
  }
  EXPECT_TRUE(reused) << "the file system gave no photo the inode of the deleted one, so this "
                         "test could not make the two meet";
}

// However the data folder is spelled, and when a command and the running copy spell it
// differently, a command's copy is the uploader's own: added, uploaded, and removed
// once uploaded.
TEST_F(CommandsTest, CopiesAreAddedUploadedAndClearedHoweverTheDataFolderIsSpelled) {
  const std::string root = std::filesystem::canonical(dir_.path()).string();
  ASSERT_EQ(symlink(root.c_str(), (root + "/link").c_str()), 0);
  ASSERT_EQ(mkdir((root + "/home").c_str(), 0700), 0);
  const std::string homeData = root + "/home/.config/BRENVALE/Uploader";
  otherData_ = homeData;
  const struct {
    const char* name;
    std::vector<std::string> running;  // the data folder options of a copy started first
    std::vector<std::string> options;  // the command's
    std::map<std::string, std::string> environment;
    std::string folder;  // the data folder
  } cases[] = {
      {"the running copy names it through a link",
       {"-data-dir", root + "/link/data"},
       {"-data-dir", data_},
       {},
       data_},
      {"a trailing slash", {}, {"-data-dir", data_ + "/"}, {}, data_},
      {"a home with a trailing slash",
       {},
       {},
       {{"HOME", root + "/home/"}, {"XDG_CONFIG_HOME", ""}},
       homeData},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto environment = env();
    for (const auto& [name, value] : c.environment) environment[name] = value;
    std::unique_ptr<Process> running;
    if (!c.running.empty()) {
      std::vector<std::string> args = c.running;
      args.insert(args.end(), {"-app-url", origin_});
      running = startUploader(args, environment, c.folder);
    }
    const std::string content = MakeJpeg(260'000 + static_cast<size_t>(n) * 1000, 90 + n);
    const std::string exported =
        dir_.WriteFile("export/IMG_" + std::to_string(20 + n++) + ".jpg", content);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-app-url", origin_, "add", "--copy", "--gallery", "gal-0005",
                             "--wait", "--json", exported});
    Ran ran = finish(*startProgram(UPLOADER_BINARY, args, environment), 120s);
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    nlohmann::json document = ran.document();
    EXPECT_EQ(document["refused"], nlohmann::json::array()) << ran.out;
    ASSERT_EQ(document["photos"].size(), 1u) << ran.out;
    EXPECT_EQ(document["photos"][0]["path"], exported);
    EXPECT_EQ(document["photos"][0]["state"], "complete");

    const std::string copies = platform::HandoffCopies(c.folder);
    FolderWatch cleared(copies);
    EXPECT_TRUE(cleared.WaitUntil(
        [&] {
          std::error_code ec;
          return std::filesystem::is_empty(copies, ec);
        },
        60s))
        << "the uploaded copy stays";
    if (running) {
      running->Signal(SIGTERM);
      EXPECT_EQ(running->Wait(60s), 0);
    }
  }
}

// A command told that its add failed may be run again, with new copies: the request
// it handed over is never added later, and its copies go.
TEST_F(CommandsTest, AnAddToldItFailedIsNotAddedAtTheNextStart) {
  auto uploader = startUploader();
  ASSERT_EQ(JournalExec(journal(),
                        "CREATE TRIGGER refuse_jobs BEFORE INSERT ON upload_jobs "
                        "BEGIN SELECT RAISE(ABORT, 'no room'); END"),
            "");
  const std::string exported = dir_.WriteFile("export/IMG_1.jpg", MakeJpeg(230'000, 70));
  Ran failed = command({"add", "--copy", "--gallery", "gal-0005", exported});
  EXPECT_EQ(failed.status, 7) << failed.out << failed.err;
  EXPECT_EQ(failed.err,
            "Added 0 photos. Could not add the remaining files. Check free space and folder "
            "access.\n");
  EXPECT_TRUE(platform::SpooledHandoffs(data_).empty()) << "the failed request waits";
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(platform::HandoffCopies(data_), ec)) << "its copy stays";

  ASSERT_EQ(JournalExec(journal(), "DROP TRIGGER refuse_jobs"), "");
  uploader->Signal(SIGTERM);
  ASSERT_EQ(uploader->Wait(60s), 0);
  uploader = startUploader();
  // Whatever the start found waiting is added before it leaves the folder.
  FolderWatch spool(data_ + "/handoff");
  ASSERT_TRUE(spool.WaitUntil([&] { return platform::SpooledHandoffs(data_).empty(); }, 60s));
  EXPECT_EQ(JournalCount(journal().c_str(), "SELECT count(*) FROM upload_jobs"), 0);
  EXPECT_EQ(command({"status", "--json"}).document()["jobs"].size(), 0u);
}

}  // namespace
}  // namespace brenvale::testing
