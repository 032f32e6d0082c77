/*
 * Checks how a journal job becomes JSON text and comes back. Hand-written text pins the exact
 * bytes EncodeJob writes, while a round trip, odd key spellings and malformed input pin what
 * DecodeJob takes and refuses. The larger part holds the fast decoders against the general one:
 * fullJob supplies a payload, expectDecodersAgree damages it byte by byte, and wherever
 * DecodeJobFast answers, the listing decoder and DecodeJobGeneral must give a matching answer.
 * That sweep runs in two tests, the second under a Turkish locale.
 */
#include "journal/job_json.h"

#include <gtest/gtest.h>

#include <cctype>

#include "journal/errors.h"
#include "journal/job_json_fast.h"
#include "support/turkish_locale.h"

namespace brenvale::journal {
namespace {

TEST(JobJSON, NewJobWritesEveryKeyInRecordOrder) {
  Job job;
  job.ID = "0123456789abcdef0123456789abcdef";
  job.Account = "a";
  job.Origin = "https://o";
  // 1,700,000,000.5 seconds after the epoch is 22:13:20.5 on 14 November 2023 in UTC, and the text
  // drops the trailing zeros of the fraction.
  job.Candidate = {"/p/x.jpg", "x.jpg", 1234, base::Time::FromUnixNanos(1'700'000'000'500'000'000),
                   FileID{7, 9}};
  job.Destination = {"g", "", "G"};
  job.State = StateQueued;
  // The comparison is on the whole text, so moving a key breaks it. Candidate and Destination are
  // flattened into the job, File stays a nested object, and empty lists are written as null rather
  // than as [].
  EXPECT_EQ(EncodeJob(job),
            R"({"SourceID":"","RetryRequestID":"","RemoteEnded":false,"InvalidPhoto":false,)"
            R"("ReceiptPending":false,"ID":"0123456789abcdef0123456789abcdef","Account":"a",)"
            R"("Origin":"https://o","Path":"/p/x.jpg","Filename":"x.jpg","Bytes":1234,)"
            R"("ModTime":"2023-11-14T22:13:20.5Z","File":{"Device":7,"Inode":9},)"
            R"("GalleryID":"g","SceneID":"","Name":"G","SHA256":"","RangeHashes":null,)"
            R"("UploadID":"","PhotoID":"","State":"queued","Control":"","Message":"",)"
            R"("Parts":null})");
}

TEST(JobJSON, FullJobRoundTrips) {
  Job job;
  job.SourceID = "cat:1";
  job.RetryRequestID = "ffff";
  job.RemoteEnded = true;
  job.InvalidPhoto = true;
  job.ReceiptPending = true;
  job.ID = "id";
  job.Account = "a";
  job.Origin = "o";
  // The values sit where a decoder could lose something: quotes that need escaping, single
  // nanoseconds, a zone behind UTC, and a device number too large for a signed 64-bit integer.
  job.Candidate = {"/p/\"q\".jpg", "\"q\".jpg", 100'000'000,
                   base::Time::FromUnixNanos(1'700'000'000'123'456'789, -5 * 3600),
                   FileID{UINT64_MAX, 1ULL << 40}};
  job.Destination = {"g", "s", "G / S"};
  job.SHA256 = std::string(64, 'a');
  job.RangeHashes = {std::string(64, 'b'), std::string(64, 'c')};
  job.UploadID = "u";
  job.PhotoID = "p";
  job.State = StateComplete;
  job.Control = ControlPause;
  job.Message = "Ready";
  job.Parts = {{1, 8 << 20}, {2, 5}};
  auto back = DecodeJob(EncodeJob(job));
  ASSERT_TRUE(back.ok()) << back.error().Message();
  EXPECT_EQ(*back, job);
}

TEST(JobJSON, KeysMatchInAnyCaseAndUnknownKeysAreIgnored) {
  // The keys inside file and parts are misspelt in case as well, so the nested objects must match
  // loosely too. INODE comes before device, yet each value has to reach its own field.
  auto job =
      DecodeJob(R"({"photoid":"ph-1","STATE":"complete","file":{"INODE":5,"device":2},)"
                R"("parts":[{"PartNumber":1,"BYTES":9}],"Colour":"blue","RangeHashes":null})");
  ASSERT_TRUE(job.ok()) << job.error().Message();
  EXPECT_EQ(job->PhotoID, "ph-1");
  EXPECT_EQ(job->State, "complete");
  EXPECT_EQ(job->Candidate.File, (FileID{2, 5}));
  EXPECT_EQ(job->Parts, (std::vector<Part>{{1, 9}}));
  EXPECT_TRUE(job->RangeHashes.empty());
}

TEST(JobJSON, MalformedPayloadsAreDecodingErrors) {
  // The first two payloads are not complete JSON, the next two parse but are not objects, and the
  // rest put a value of the wrong kind under a known key, such as a negative inode.
  for (const char* payload :
       {"", "{", "[]", "null", R"({"Bytes":"12"})", R"({"Bytes":1.5})",
        R"({"ModTime":"yesterday"})", R"({"RemoteEnded":"yes"})", R"({"File":{"Inode":-1}})",
        R"({"Parts":[1]})", R"({"RangeHashes":"abc"})"}) {
    auto job = DecodeJob(payload);
    ASSERT_FALSE(job.ok()) << payload;
    EXPECT_TRUE(base::Is(job.error(), ErrInvalidJob)) << payload;
  }
}

// Besides plain values this job holds quotes, a backslash, a tab, a newline and UTF-8 characters
// of two to four bytes, so damaging its payload also hits escapes and the middle of characters.
Job fullJob() {
  Job job;
  job.SourceID = "cat:1";
  job.RetryRequestID = "ffff";
  job.RemoteEnded = true;
  job.ReceiptPending = true;
  job.ID = "id";
  job.Account = "a";
  job.Origin = "o";
  job.Candidate = {"/p/\"Brücke\"\\1.jpg", "\"Brücke\"\\1.jpg", 20'000'000,
                   base::Time::FromUnixNanos(1'700'000'000'123'456'789, 3600), FileID{3, 4}};
  job.Destination = {"g", "s", "Hochzeit / Trauung 中 💍"};
  job.SHA256 = std::string(64, 'a');
  job.RangeHashes = {std::string(64, 'b'), std::string(64, 'c')};
  job.State = StateRetrying;
  job.Message = "Couldn’t reach the service…\tline\nnext";
  job.Parts = {{1, 8 << 20}, {2, 5}};
  return job;
}

// The listing decodes what this program wrote without the general decoder.
TEST(JobJSON, WrittenPayloadsTakeTheFastPath) {
  Job plain;
  plain.ID = "x";
  plain.Candidate.ModTime = base::Time::FromUnixNanos(0);
  for (const Job& job : {plain, fullJob()}) {
    auto fast = DecodeJobFast(EncodeJob(job));
    ASSERT_TRUE(fast.has_value()) << EncodeJob(job);
    EXPECT_EQ(*fast, job);
    auto listed = DecodeListedJobFast(EncodeJob(job));
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, ListedJob::From(Job(job)));
  }
}

// Every damaged variant of a payload that the fast decoder accepts, the general one
// accepts with the same job: one byte removed, or replaced by a byte that matters to
// JSON, UTF-8 or the key table.
void expectDecodersAgree() {
  const std::string payload = EncodeJob(fullJob());
  static const char kBytes[] = "\"\\{}[],:0-9.eaAnNtf \x01\x7f\xc3\xa9\xed\xf4u/";
  // The explicit length leaves out the zero that ends the literal, so no variant gets a NUL byte.
  const std::string bytes(kBytes, sizeof kBytes - 1);
  int fast_answers = 0;
  // An ASSERT in here returns from the lambda only, so a failing variant is reported and the loops
  // go on to the next.
  auto check = [&](const std::string& variant) {
    auto fast = DecodeJobFast(variant);
    // The list's decoder answers for the same payloads, with the same row.
    auto listed = DecodeListedJobFast(variant);
    ASSERT_EQ(listed.has_value(), fast.has_value()) << variant;
    // A refusal is no disagreement, and whether the general decoder would take the text is not
    // asked.
    if (!fast) return;
    EXPECT_EQ(*listed, ListedJob::From(Job(*fast))) << variant;
    ++fast_answers;
    auto general = DecodeJobGeneral(variant);
    ASSERT_TRUE(general.ok()) << variant;
    EXPECT_EQ(*fast, *general) << variant;
  };
  for (size_t i = 0; i < payload.size(); ++i) {
    check(payload.substr(0, i) + payload.substr(i + 1));
    for (char b : bytes) {
      std::string variant = payload;
      variant[i] = b;
      check(variant);
      // The insertion works on the variant already changed, so the byte ends up doubled in place
      // of the original. With "xyz", position 1 and the byte 0, the three kinds of variant are
      // "xz", "x0z" and "x00z".
      variant.insert(i, 1, b);
      check(variant);
    }
  }
  EXPECT_GT(fast_answers, 1000);  // the comparison was actually made
}

TEST(JobJSON, FastDecoderNeverDisagreesWithTheGeneralOne) { expectDecodersAgree(); }

// The window runs under the user's locale. In Turkish the C library keeps 'I' upper
// case, which must not hide the keys that hold one.
TEST(JobJSON, DecodersReadEveryKeyUnderATurkishLocale) {
  brenvale::testing::TurkishLocale turkish;
  ASSERT_TRUE(turkish.active()) << turkish.failure();
  ASSERT_NE(std::tolower('I'), 'i');  // the locale's own letter case is in force

  expectDecodersAgree();

  // A control character in a name takes the general decoder.
  Job job = fullJob();
  // fullJob leaves UploadID empty, and a key lost in decoding would then go unnoticed. A real
  // value makes the final comparison catch it.
  job.UploadID = "up-1";
  job.Candidate.Filename = "a\x01.jpg";
  const std::string payload = EncodeJob(job);
  ASSERT_NE(payload.find("\\u0001"), std::string::npos);
  ASSERT_FALSE(DecodeJobFast(payload));
  auto back = DecodeJob(payload);
  ASSERT_TRUE(back.ok()) << back.error().Message();
  EXPECT_EQ(*back, job);
}

}  // namespace
}  // namespace brenvale::journal
