#include "journal/job_json.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/errors.h"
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

// The list reads each record straight into its row: the row its job gives.
TEST(JobJSON, ListedRowsAreTheRowsOfTheirJobs) {
  Job plain;
  plain.ID = "x";
  plain.Candidate.ModTime = base::Time::FromUnixNanos(0);
  Job finished = fullJob();
  finished.State = StateComplete;
  finished.PhotoID = "ph";
  finished.RetryRequestID = "";
  for (const Job& job : {plain, fullJob(), finished}) {
    auto listed = DecodeListedJob(EncodeJob(job));
    ASSERT_TRUE(listed.has_value()) << EncodeJob(job);
    EXPECT_EQ(*listed, ListedJob::From(Job(job)));
  }
  EXPECT_TRUE(DecodeListedJob(EncodeJob(finished))->Terminal);
  EXPECT_FALSE(DecodeListedJob(R"({"Bytes":"12"})"));
}

// A record's members count as a JSON object holds them: one value per name, the last
// one given, standing where the name first appeared; spellings in other letter cases
// are separate names, read in their order; a null counts as absent.
TEST(JobJSON, RepeatedNamesKeepTheLastValueInTheFirstPlace) {
  const struct {
    const char* payload;
    std::optional<std::string> path;  // nullopt: no job
  } cases[] = {
      {R"({"Path":"a","Path":"b"})", "b"},
      {R"({"Path":"a","Path":null})", ""},
      {R"({"Path":5,"Path":"x"})", "x"},
      {R"({"Path":"x","Path":5})", std::nullopt},
      {R"({"Path":"a","path":"b"})", "b"},
      {R"({"Path":"a","PATH":null})", "a"},
      {R"({"Path":"a","path":"b","Path":"c"})", "b"},
      {R"({"path":"y","Path":"x","Path":null})", "y"},
      {R"({"P\u0061th":"escaped"})", "escaped"},
      {R"({"Path":"plain","P\u0061th":"escaped","path":"lower"})", "lower"},
      {R"({"Path":"plain","path":"lower","P\u0061th":"escaped"})", "lower"},
      {R"({"Path\u0000":"other name","Path":"p"})", "p"},
  };
  for (const auto& c : cases) {
    auto job = DecodeJob(c.payload);
    ASSERT_EQ(job.ok(), c.path.has_value()) << c.payload;
    if (job.ok()) {
      EXPECT_EQ(job->Candidate.Path, *c.path) << c.payload;
    }
    EXPECT_EQ(DecodeListedJob(c.payload).has_value(), job.ok()) << c.payload;
  }

  // Each "File" sets what it holds; a repeated "File" replaces the earlier one whole.
  auto merged = DecodeJob(R"({"File":{"Device":1},"file":{"Inode":2}})");
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(merged->Candidate.File, (FileID{1, 2}));
  auto replaced = DecodeJob(R"({"File":{"Device":1},"File":{"Inode":2,"inode":null}})");
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced->Candidate.File, (FileID{0, 2}));
  auto parts = DecodeJob(R"({"Parts":[{"partNumber":1,"bytes":2,"BYTES":3,"bytes":null}]})");
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(parts->Parts, (std::vector<Part>{{1, 3}}));
}

// Integers as JSON readers commonly hold numbers: without a fraction or exponent, and
// within [-2^63, 2^64).
TEST(JobJSON, NumbersAreIntegersOnlyWhenWrittenAsIntegers) {
  const struct {
    const char* payload;
    std::optional<int64_t> bytes;
    std::optional<uint64_t> inode;  // with bytes, when the payload is a job
  } cases[] = {
      {R"({"Bytes":-0,"File":{"Inode":-0}})", 0, 0},
      {R"({"Bytes":-9223372036854775808,"File":{"Inode":18446744073709551615}})", INT64_MIN,
       UINT64_MAX},
      {R"({"Bytes":9223372036854775807})", INT64_MAX, 0},
      {R"({"Bytes":9223372036854775808})", std::nullopt, std::nullopt},
      {R"({"Bytes":-9223372036854775809})", std::nullopt, std::nullopt},
      {R"({"Bytes":1.0})", std::nullopt, std::nullopt},
      {R"({"Bytes":1e2})", std::nullopt, std::nullopt},
      {R"({"Bytes":01})", std::nullopt, std::nullopt},
      {R"({"File":{"Inode":18446744073709551616}})", std::nullopt, std::nullopt},
      {R"({"File":{"Inode":-1}})", std::nullopt, std::nullopt},
      {R"({"Bytes":1.5,"Bytes":7})", 7, 0},
  };
  for (const auto& c : cases) {
    auto job = DecodeJob(c.payload);
    ASSERT_EQ(job.ok(), c.bytes.has_value()) << c.payload;
    if (!job.ok()) continue;
    EXPECT_EQ(job->Candidate.Bytes, *c.bytes) << c.payload;
    EXPECT_EQ(job->Candidate.File.Inode, *c.inode) << c.payload;
  }
}

// Members the decoder does not read must still be JSON, however they nest, and the
// text is JSON as read before: a byte order mark in front, and a NUL byte ending it.
TEST(JobJSON, TheWholeTextMustBeJSON) {
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  const struct {
    std::string payload;
    bool decodes;
  } cases[] = {
      {R"({"Colour":[1,{"a":[true,false,null,"\ud83d\udc8d",-1.5e-7]}],"Path":"p"})", true},
      {R"({"Colour":0e-2775803372036854775808})", true},  // a long exponent is JSON
      {R"({"Colour":18446744073709551616})", true},
      {R"({"Colour":1e-400})", true},
      {R"({"Colour":1e400})", false},
      {R"({"Colour":"\ud800"})", false},
      {R"({"Colour":"\udc00"})", false},
      {R"({"Colour":"\x"})", false},
      {R"({"Colour":"a)"
       "\t"
       R"(b"})",
       false},
      {"{\"Colour\":\"\xed\xa0\x80\"}", false},
      {"{\"Colour\":\"\xff\"}", false},
      {R"({"Colour":tru})", false},
      {R"({"Colour":nulls})", false},
      {R"({"Colour":[1 2]})", false},
      {R"({"Colour":[1,]})", false},
      {R"({"Colour":[}})", false},
      {R"({"Colour":{"a" 1}})", false},
      {R"({"Colour":"a":"b"})", false},
      {R"({"Path":"a":"b"})", false},
      {R"({"Parts":["partNumber":1]})", false},
      {R"({"RangeHashes":["a":1]})", false},
      {R"({"Co\lour":1})", false},
      {R"({"Colour":)" + deep + "}", true},
      {R"({"Colour":)" + deep.substr(1) + "}", false},
      {"\xEF\xBB\xBF{\"Path\":\"p\"}", true},
      {" \xEF\xBB\xBF{\"Path\":\"p\"}", false},
      {"\xEF\xBB{\"Path\":\"p\"}", false},
      {std::string("{\"Path\":\"p\"} \0 anything }", 25), true},
      {std::string("{\"Path\":\"p\0\"}", 13), false},
      {std::string("{\"Path\":\"p\",\0}", 14), false},
      {R"({"Path":"p"} )", true},
      {R"({"Path":"p"}})", false},
      {R"({"Path":"p"} x)", false},
  };
  for (const auto& c : cases) {
    auto job = DecodeJob(c.payload);
    EXPECT_EQ(job.ok(), c.decodes) << c.payload.substr(0, 80);
    if (!job.ok()) {
      EXPECT_TRUE(base::Is(job.error(), ErrInvalidJob));
    }
  }
}

// The error says what is wrong: the first member of the wrong kind, in the order the
// names first appear, or that the text is not JSON at all, which outranks any kind.
TEST(JobJSON, ErrorsNameTheFirstWrongMember) {
  const struct {
    const char* payload;
    const char* error;
  } cases[] = {
      {R"({"Bytes":"12"})", "Bytes is not an integer"},
      {R"({"bytes":9223372036854775808})", "bytes is not in range"},
      {R"({"File":{"inode":-1}})", "inode is not an unsigned integer"},
      {R"({"File":[]})", "not an object"},
      {R"({"Parts":[{"partNumber":1.5}]})", "partNumber is not an integer"},
      {R"({"Parts":[1]})", "not an object"},
      {R"({"RangeHashes":["a",null]})", "RangeHashes is not a string"},
      {R"({"ModTime":5})", "ModTime is not a time"},
      {R"({"ModTime":"yesterday"})", "ModTime is not an RFC 3339 time"},
      {R"({"RemoteEnded":"yes"})", "RemoteEnded is not true or false"},
      {R"({"Parts":{}})", "Parts is not a list"},
      {R"({"ModTime":5,"Bytes":"x"})", "ModTime is not a time"},
      {R"({"Bytes":"x","ModTime":5})", "Bytes is not an integer"},
      {R"({"Path":5,"Bytes":"x","Path":6})", "Path is not a string"},
      {R"({"Bytes":"x","Path":"p","Bytes":1,"ModTime":5})", "ModTime is not a time"},
      {"[1]", "not an object"},
      {R"({"Bytes":"x","Colour":tru})", "malformed JSON"},
      {R"({"Parts":["partNumber":1,"bytes":2},{"partNumber":2}],"Path":"p"})", "malformed JSON"},
  };
  for (const auto& c : cases) {
    auto job = DecodeJob(c.payload);
    ASSERT_FALSE(job.ok()) << c.payload;
    EXPECT_EQ(job.error().Message(), std::string("saved upload record is invalid: ") + c.error)
        << c.payload;
  }
}

// The service upload that a damaged record names: its first "UploadID" text in any
// letter case, whatever else is wrong with it; none unless it is a JSON object.
TEST(JobJSON, ADamagedRecordNamesItsFirstUploadID) {
  const struct {
    std::string payload;
    std::string upload;
  } cases[] = {
      {R"({"UploadID":"u1","uploadid":"u2","Bytes":"many"})", "u1"},
      {R"({"UploadID":5,"uploadid":"u2","Bytes":"many"})", "u2"},
      {R"({"UploadID":"u1","Bytes":"many","UploadID":null,"uploadId":"u3"})", "u3"},
      {R"({"UploadID":"u1","Bytes":)", ""},
      {R"(["UploadID","u1"])", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UploadIDOfDamaged(c.payload), c.upload) << c.payload;
}

// Every damaged variant of a written payload: one byte removed, or replaced by or
// preceded by a byte that matters to JSON, UTF-8 or the key table. What reads as a job
// writes back to the same job, and reads as the same row.
void expectDamagedVariantsReadConsistently() {
  const std::string payload = EncodeJob(fullJob());
  static const char kBytes[] = "\"\\{}[],:0-9.eaAnNtf \x01\x7f\xc3\xa9\xed\xf4u/";
  const std::string bytes(kBytes, sizeof kBytes - 1);
  int jobs = 0;
  auto check = [&](const std::string& variant) {
    auto job = DecodeJob(variant);
    auto listed = DecodeListedJob(variant);
    ASSERT_EQ(listed.has_value(), job.ok()) << variant;
    if (!job.ok()) return;
    ++jobs;
    EXPECT_EQ(*listed, ListedJob::From(Job(*job))) << variant;
    auto again = DecodeJob(EncodeJob(*job));
    ASSERT_TRUE(again.ok()) << variant;
    EXPECT_EQ(*again, *job) << variant;
  };
  for (size_t i = 0; i < payload.size(); ++i) {
    check(payload.substr(0, i) + payload.substr(i + 1));
    for (char b : bytes) {
      std::string variant = payload;
      variant[i] = b;
      check(variant);
      variant.insert(i, 1, b);
      check(variant);
    }
  }
  EXPECT_GT(jobs, 1000);  // the variants were not all refused
}

TEST(JobJSON, DamagedVariantsReadConsistently) { expectDamagedVariantsReadConsistently(); }

// The window runs under the user's locale. In Turkish the C library keeps 'I' upper
// case, which must not hide the keys that hold one.
TEST(JobJSON, KeysInAnyCaseReadUnderATurkishLocale) {
  brenvale::testing::TurkishLocale turkish;
  ASSERT_TRUE(turkish.active()) << turkish.failure();
  ASSERT_NE(std::tolower('I'), 'i');  // the locale's own letter case is in force

  auto job = DecodeJob(
      R"({"sourceid":"s","retryrequestid":"r","invalidphoto":true,"id":"x","filename":"f",)"
      R"("file":{"inode":5,"DEVICE":1},"galleryid":"g","sceneid":"c","uploadid":"u",)"
      R"("photoid":"p","PARTS":[{"PARTNUMBER":1,"bytes":2}]})");
  ASSERT_TRUE(job.ok()) << job.error().Message();
  EXPECT_EQ(job->SourceID, "s");
  EXPECT_EQ(job->RetryRequestID, "r");
  EXPECT_TRUE(job->InvalidPhoto);
  EXPECT_EQ(job->ID, "x");
  EXPECT_EQ(job->Candidate.Filename, "f");
  EXPECT_EQ(job->Candidate.File, (FileID{1, 5}));
  EXPECT_EQ(job->Destination.GalleryID, "g");
  EXPECT_EQ(job->Destination.SceneID, "c");
  EXPECT_EQ(job->UploadID, "u");
  EXPECT_EQ(job->PhotoID, "p");
  EXPECT_EQ(job->Parts, (std::vector<Part>{{1, 2}}));

  expectDamagedVariantsReadConsistently();

  // A control character in a name is written escaped and read back.
  Job named = fullJob();
  named.UploadID = "up-1";
  named.Candidate.Filename = "a\x01.jpg";
  const std::string payload = EncodeJob(named);
  ASSERT_NE(payload.find("\\u0001"), std::string::npos);
  auto back = DecodeJob(payload);
  ASSERT_TRUE(back.ok()) << back.error().Message();
  EXPECT_EQ(*back, named);
}

}  // namespace
}  // namespace brenvale::journal
