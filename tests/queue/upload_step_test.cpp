// The upload path of one job: parts, resumption, answers that contradict the job, and
// a source file that changes under the upload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/sha256.h"
#include "queue/engine_fixture.h"

namespace brenvale::queue::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sizes come in part number order. A part that is not held has no entry, so positions match part
// numbers only when none is missing before them.
std::vector<int64_t> SizesOf(const FakeRemote::Held& upload) {
  std::vector<int64_t> sizes;
  for (const auto& [n, bytes] : upload.Parts) sizes.push_back(static_cast<int64_t>(bytes.size()));
  return sizes;
}

// Overwrites bytes of a file in place (same size, same inode).
void Scribble(const std::string& path, int64_t offset, const std::string& bytes) {
  // Opening for both reading and writing keeps the existing content; writing alone would truncate
  // the file. The stream is flushed and closed on return, so the edit is in place when the caller
  // goes on.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(EngineTest, SendsThreePartsAndAfterAnInterruptionOnlyTheMissingOne) {
  const std::string bytes = PhotoBytes(20'000'000);
  const std::string id = AddPhoto("large.jpg", bytes);

  // The first engine is stopped while the service hangs on part 3.
  base::Signal stalled;
  remote_.SetBefore([&](const base::Context& ctx, const Call& call) -> base::Error {
    if (call.op == "sign" && call.part == 3) {
      // Fired before hanging, so the test stops the engine only once it has reached part 3. The
      // hang then ends through the call's context.
      stalled.Fire();
      return HangUntilDone(ctx);
    }
    return {};
  });
  StartEngine();
  Await(stalled);
  StopEngine();

  journal::Job interrupted = Job(id);
  EXPECT_EQ(interrupted.State, "uploading");
  EXPECT_EQ(interrupted.Message, "Uploading");
  EXPECT_EQ(interrupted.SHA256, base::Sha256Hex(bytes).value());
  // The 20,000,000 bytes make three ranges, and hashes for all of them are in the journal although
  // only two parts were sent.
  EXPECT_EQ(interrupted.RangeHashes.size(), 3u);
  EXPECT_THAT(interrupted.Parts, ElementsAre(journal::Part{1, kPart}, journal::Part{2, kPart}));
  EXPECT_THAT(remote_.Puts(), ElementsAre(1, 2));

  // A new engine on the same journal continues where the service stands.
  remote_.SetBefore({});
  remote_.ClearCalls();
  StartEngine();
  journal::Job done = WaitForState(id, "complete");
  EXPECT_THAT(remote_.Puts(), ElementsAre(3));
  EXPECT_EQ(done.Message, "Ready");
  EXPECT_EQ(done.UploadID, interrupted.UploadID);
  EXPECT_EQ(done.PhotoID, "photo-" + done.UploadID);
  // The last part is what two full ones leave: 20,000,000 - 2 * 8,388,608 = 3,222,784.
  EXPECT_THAT(SizesOf(remote_.UploadOf(id)), ElementsAre(kPart, kPart, 3'222'784));
  EXPECT_EQ(remote_.Received(done.UploadID), bytes);
}

struct HeldCase {
  const char* name;
  std::vector<int64_t> held;  // bytes the service holds of parts 1, 2, 3 (0: none)
  std::vector<int64_t> puts;  // parts the engine must send
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldPartsTest : public EngineTest, public ::testing::WithParamInterface<HeldCase> {};

// The journal says an upload exists but lists no parts here, so the engine has to learn from the
// service what is held and compare each length with the one it expects.
TEST_P(HeldPartsTest, SendsExactlyThePartsTheServiceDoesNotHoldInFull) {
  const std::string bytes = PhotoBytes(20'000'000, 7);
  const std::string id = AddPhoto("photo.jpg", bytes);
  auto upload = FakeRemote::Held::Of("upload-held", id, bytes);
  for (size_t i = 0; i < GetParam().held.size(); ++i) {
    int64_t want = GetParam().held[i];
    // A zero leaves the part out of the map altogether, rather than holding an empty one.
    if (want == 0) continue;
    int64_t offset = static_cast<int64_t>(i) * kPart;
    std::string part = bytes.substr(offset, static_cast<size_t>(want));
    // substr stops at the end of the file, so an overlong last part is filled up here: for
    // 3,222,785 it yields 3,222,784 bytes and resize adds one 'x'. For shorter lengths this
    // changes nothing.
    part.resize(static_cast<size_t>(want), 'x');
    upload.Parts[static_cast<int64_t>(i) + 1] = part;
  }
  remote_.AddUpload(upload);
  // Makes the job look as if an earlier run had created the upload, so the engine resumes it.
  Edit(id, [](journal::Job& job) {
    job.UploadID = "upload-held";
    job.State = "uploading";
  });

  StartEngine();
  journal::Job done = WaitForState(id, "complete");
  EXPECT_EQ(remote_.Puts(), GetParam().puts);
  EXPECT_EQ(remote_.Received("upload-held"), bytes);
  EXPECT_EQ(done.PhotoID, "photo-upload-held");
}

// A part counts as held only at its exact length: 1000 bytes of part 1 are too few and one byte
// extra in part 3 is too many, and both are sent again. With all parts in place the upload
// completes without a put.
INSTANTIATE_TEST_SUITE_P(Resume, HeldPartsTest,
                         ::testing::Values(HeldCase{"nothing", {}, {1, 2, 3}},
                                           HeldCase{"first_two", {kPart, kPart}, {3}},
                                           HeldCase{"all", {kPart, kPart, 3'222'784}, {}},
                                           HeldCase{"short_first", {1000, kPart, 3'222'784}, {1}},
                                           HeldCase{"long_last", {kPart, kPart, 3'222'785}, {3}},
                                           HeldCase{"only_middle", {0, kPart}, {1, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ContradictionCase {
  const char* name;
  std::function<void(FakeRemote&)> script;
  // Parts sent before the contradiction shows; nothing may be sent after it.
  std::vector<int64_t> puts;
};

void PrintTo(const ContradictionCase& c, std::ostream* os) { *os << c.name; }

class ContradictionTest : public EngineTest,
                          public ::testing::WithParamInterface<ContradictionCase> {};

// Answers that cannot be right for this job stop it for the user instead of sending
// bytes the service did not ask for.
TEST_P(ContradictionTest, StopsTheJobForTheUser) {
  // Two full parts and a third of 10 bytes.
  const std::string id = AddPhoto("photo.jpg", PhotoBytes(2 * kPart + 10));
  GetParam().script(remote_);
  StartEngine();
  journal::Job job = WaitForState(id, "attention");
  EXPECT_EQ(job.Message, "Could not upload this photo. Check the gallery, then retry.");
  // The job keeps the upload it created, even where an answer named another one.
  EXPECT_EQ(job.UploadID, remote_.UploadOf(id).ID);
  EXPECT_EQ(remote_.Puts(), GetParam().puts);
  for (const Call& call : remote_.Calls()) EXPECT_NE(call.op, "complete");
}

// The wrong part size already shows in the answer to create, so nothing is sent. A wrong signature
// for part 2 or 3 stops the job after the parts before it. The foreign upload ID appears only in
// status answers, and the expected single put shows that one is read between parts 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Answers, ContradictionTest,
    ::testing::Values(
        ContradictionCase{"part_size", [](FakeRemote& r) { r.SetPartSize(5'242'880); }, {}},
        ContradictionCase{"other_part_number",
                          [](FakeRemote& r) {
                            r.SetRewriteSigned([](const Call& call, api::SignedPart& part) {
                              if (call.part == 2) part.PartNumber = 3;
                            });
                          },
                          {1}},
        ContradictionCase{"other_part_length",
                          [](FakeRemote& r) {
                            r.SetRewriteSigned([](const Call& call, api::SignedPart& part) {
                              if (call.part == 3) part.Bytes = kPart;
                            });
                          },
                          {1, 2}},
        ContradictionCase{"other_upload",
                          [](FakeRemote& r) {
                            r.SetRewriteView([](const Call& call, api::UploadView& view) {
                              if (call.op == "upload") view.UploadID = "someone-else";
                            });
                          },
                          {1}}),
    [](const auto& info) { return std::string(info.param.name); });

struct EditCase {
  const char* name;
  int64_t after_put;  // the file is edited while this part is sent
  int64_t at;         // offset of the edit
  std::vector<int64_t> puts;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditedSourceTest : public EngineTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditedSourceTest, StopsBeforeSendingChangedBytesOrCompleting) {
  const std::string path = dir_ / "photo.jpg";
  const std::string id = AddPhoto("photo.jpg", PhotoBytes(2 * kPart + 10));
  // The hook runs inside PutPart, after the part's bytes were read and before the call returns.
  // The edit therefore cannot change the part being sent, only what the engine reads from the file
  // later.
  remote_.SetOnPut([&](int64_t part, std::string&) {
    if (part == GetParam().after_put) Scribble(path, GetParam().at, "edited");
  });
  StartEngine();
  journal::Job job = WaitForState(id, "attention");
  EXPECT_EQ(job.Message, "Photo unavailable or changed. Restore the original, then retry.");
  EXPECT_EQ(remote_.Puts(), GetParam().puts);
  for (const Call& call : remote_.Calls()) EXPECT_NE(call.op, "complete");
}

// The first case changes part 2 while part 1 is sent, so part 2 must not go out. The second
// changes offset 100, inside part 1, while the last part is sent: all three puts are made, and the
// job must still stop before completing. The file's length stays the same in both, so comparing
// sizes would not reveal the edit.
INSTANTIATE_TEST_SUITE_P(Source, EditedSourceTest,
                         ::testing::Values(EditCase{"next_part", 1, kPart + 5, {1}},
                                           EditCase{
                                               "sent_part_before_completion", 3, 100, {1, 2, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ChangedSourceIsNeverAnnouncedToTheService) {
  const std::string id = AddPhoto("photo.jpg", PhotoBytes(1000));
  // One byte shorter than when the job was added. The job must stop before a hash is stored and
  // before even a create is made.
  dir_.WriteFile("photo.jpg", PhotoBytes(999));
  StartEngine();
  journal::Job job = WaitForState(id, "attention");
  EXPECT_EQ(job.Message, "Photo unavailable or changed. Restore the original, then retry.");
  EXPECT_TRUE(job.SHA256.empty());
  EXPECT_THAT(remote_.Calls(), IsEmpty());
}

TEST_F(EngineTest, CompleteWithoutPhotoIsRetriedWithAStatusQuery) {
  const std::string id = AddPhoto("photo.jpg", PhotoBytes(1000));
  // Only the answer loses its photo; the fake itself holds the upload as complete, so a later
  // status query can find it.
  remote_.SetRewriteView([](const Call& call, api::UploadView& view) {
    if (call.op == "complete") view.PhotoID.reset();
  });
  StartEngine();
  journal::Job retrying = WaitForState(id, "retrying");
  EXPECT_EQ(retrying.Message, "Connection interrupted. Retrying automatically.");
  WaitIdle();

  remote_.SetRewriteView({});
  remote_.ClearCalls();
  Advance(std::chrono::seconds(2));
  journal::Job done = WaitForState(id, "complete");
  EXPECT_EQ(done.PhotoID, "photo-" + done.UploadID);
  // One status query is enough: no part is sent again and complete is not repeated.
  EXPECT_EQ(remote_.Calls(), (std::vector<Call>{{"upload", 0, "", done.UploadID}}));
}

TEST_F(EngineTest, PartAcknowledgedButNotHeldIsSentAgainInsteadOfCompleting) {
  const std::string bytes = PhotoBytes(2 * kPart + 10);
  const std::string id = AddPhoto("photo.jpg", bytes);
  std::atomic<bool> lose{true};
  remote_.SetOnPut([&](int64_t part, std::string& held) {
    // exchange returns true only once, so just the first put of part 2 is lost. Emptied bytes make
    // PutPart report success without storing the part.
    if (part == 2 && lose.exchange(false)) held.clear();
  });
  StartEngine();
  journal::Job retrying = WaitForState(id, "retrying");
  EXPECT_EQ(retrying.Message, "Connection interrupted. Retrying automatically.");
  // The gap must be noticed from the parts the service lists, before completion is asked for.
  for (const Call& call : remote_.Calls()) EXPECT_NE(call.op, "complete");
  WaitIdle();

  remote_.ClearCalls();
  Advance(std::chrono::seconds(2));
  journal::Job done = WaitForState(id, "complete");
  // Parts 1 and 3 are still held, so only part 2 goes out again.
  EXPECT_THAT(remote_.Puts(), ElementsAre(2));
  EXPECT_EQ(remote_.Received(done.UploadID), bytes);
}

TEST_F(EngineTest, ProcessingIsPolledOncePerAttempt) {
  const std::string id = AddPhoto("photo.jpg", PhotoBytes(1000));
  bool processing = true;
  // The hook reads the flag during the engine's calls while the test body changes it.
  std::mutex mu;
  remote_.SetRewriteView([&](const Call&, api::UploadView& view) {
    std::lock_guard lock(mu);
    // Applies to answers of any operation, so neither complete nor a status query reveals the
    // finished photo until the flag is cleared.
    if (processing && view.Status == "complete") {
      view.Status = "processing";
      view.PhotoID.reset();
    }
  });
  StartEngine();
  journal::Job job = WaitForState(id, "processing");
  EXPECT_EQ(job.Message, "Preparing photo");
  WaitIdle();

  remote_.ClearCalls();
  {
    // The lock must be released before waiting below, or the hook would block on it and the job
    // could not finish.
    std::lock_guard lock(mu);
    processing = false;
  }
  Advance(std::chrono::seconds(1));
  job = WaitForState(id, "complete");
  EXPECT_EQ(remote_.Calls(), (std::vector<Call>{{"upload", 0, "", job.UploadID}}));
}

}  // namespace
}  // namespace brenvale::queue::testing
