// The transport's readers of a request's head, its body's framing and a chunked body,
// without sockets. The hostile forms, and what the bridge answers to them, are in
// header_forms_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lightroom/http_chunked.h"
#include "lightroom/http_framing.h"
#include "lightroom/http_head.h"
#include "lightroom/http_request_line.h"

namespace brenvale::lightroom {
namespace {

TEST(RequestLineTest, SplitsDecodesAndRefuses) {
  struct Case {
    std::string line;
    bool ok;
    std::string method, target, path;
  };
  const Case cases[] = {
      {"GET /v1/lightroom/runs HTTP/1.1\r\n", true, "GET", "/v1/lightroom/runs",
       "/v1/lightroom/runs"},
      {"POST /a HTTP/1.0\r\n", true, "POST", "/a", "/a"},
      {"HEAD /a HTTP/1.1\r\n", true, "HEAD", "/a", "/a"},
      {"TRACE /a HTTP/1.1\r\n", true, "TRACE", "/a", "/a"},
      // Runs of spaces and tabs around the parts are ignored.
      {" GET   /a\t HTTP/1.1 \r\n", true, "GET", "/a", "/a"},
      // The path is the target before its query, decoded; the target stays as sent.
      {"GET /a%20b%2Fc?x=%41 HTTP/1.1\r\n", true, "GET", "/a%20b%2Fc?x=%41", "/a b/c"},
      {"GET /a?? HTTP/1.1\r\n", true, "GET", "/a??", "/a"},
      {"GET ?x HTTP/1.1\r\n", true, "GET", "?x", "x"},
      {"GET /a+b HTTP/1.1\r\n", true, "GET", "/a+b", "/a+b"},
      {"GET /a?b?c HTTP/1.1\r\n", false, "GET", "/a?b?c", "/a"},
      {"get /a HTTP/1.1\r\n", false, "get", "/a", ""},
      {"FOO /a HTTP/1.1\r\n", false, "FOO", "/a", ""},
      {"GET /a HTTP/2.0\r\n", false, "GET", "/a", ""},
      {"HEAD /a HTTP/1.2\r\n", false, "HEAD", "/a", ""},
      {"GET /a\r\n", false, "GET", "/a", ""},
      {"GET /a HTTP/1.1 x\r\n", false, "GET", "/a", ""},
      {"GET /a HTTP/1.1\n", false, "", "", ""},
      {"GET /a HTTP/1.1\r\r\n", false, "GET", "/a", ""},
      {std::string("GET /a\0b HTTP/1.1\r\n", 19), false, "", "", ""},
      {"\r\n", false, "", "", ""},
  };
  for (const auto& c : cases) {
    RequestLine r = ParseRequestLine(c.line);
    EXPECT_EQ(r.ok, c.ok) << c.line;
    EXPECT_EQ(r.method, c.method) << c.line;
    EXPECT_EQ(r.target, c.target) << c.line;
    EXPECT_EQ(r.path, c.path) << c.line;
  }
}

TEST(RequestLineTest, PercentEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"%41%62", "Ab"},       {"%00", std::string(1, '\0')},
      {"%zz%4%", "%zz%4%"},  // not an escape: kept
      {"%u00e9", "\xC3\xA9"}, {"%u0041%u07FF%u0800%uFFFF", "A\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"%uD800x", "x"},  // a lone surrogate gives nothing
      {"%u12", "%u12"},       {"%u", "%u"},
      {"a+b", "a+b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(DecodePercent(in), want) << in;
}

using namespace std::string_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(RequestHeadTest, FieldsAreKeptAsSentInTheirOrder) {
  auto head = ParseRequestHead(
      "POST /a HTTP/1.1\r\nHost:h\r\nX-A:\t one  two \t\r\nx-a: %41\r\nX-Empty:\r\n"
      "X-Utf8: Caf\xC3\xA9\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->line, "POST /a HTTP/1.1\r\n");
  EXPECT_EQ(head->headers.Fields, (Fields{{"Host", "h"},
                                          {"X-A", "one  two"},
                                          {"x-a", "%41"},
                                          {"X-Empty", ""},
                                          {"X-Utf8", "Caf\xC3\xA9"}}));
  EXPECT_EQ(head->headers.Count("X-a"), 2u);
  EXPECT_EQ(head->headers.Get("X-a"), "one  two");

  // The block ends at its first blank line, and only there.
  EXPECT_FALSE(ParseRequestHead("GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n"));
  EXPECT_FALSE(ParseRequestHead("GET / HTTP/1.1\r\nHost: h\r\n"));
}

TEST(RequestHeadTest, AHeadStillArrivingIsRefusedOnceAByteRulesItOut) {
  struct Case {
    std::string start;
    size_t checkedUpTo;  // an earlier read ended here
    bool refused;
  };
  const Case cases[] = {
      // Its line feed may come in the next read.
      {"GET / HTTP/1.1\r", 0, false},
      {"GET / HTTP/1.1\r\nHost: h\r", 0, false},
      {"GET / HTTP/1.1\r\nHost: h\r\n", 16, false},
      {"GET / HTTP/1.1\n", 0, true},
      {"\n", 0, true},
      {"GET / HTTP/1.1\r\nHost: h\rX", 0, true},
      // The next read brought something else than the line feed.
      {"GET / HTTP/1.1\rX", 15, true},
      {"GET / HTTP/1.1\r\n\n", 16, true},
      {"GET / HTTP/1.1\r\nHost: h\0"s, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeadCannotBeRead(c.start, c.checkedUpTo), c.refused) << c.start;
  }
}

TEST(BodyFramingTest, OneWayToEndTheBodyOrARefusal) {
  struct Case {
    Fields fields;
    int refusal;
    bool chunked;
    std::optional<uint64_t> length;
  };
  const Case cases[] = {
      {{}, 0, false, std::nullopt},
      {{{"Content-Length", "0"}}, 0, false, 0},
      // The same length twice frames the body one way.
      {{{"Content-Length", "007"}, {"content-length", "7"}}, 0, false, 7},
      {{{"Content-Length", "999999999999999"}}, 0, false, 999999999999999},
      // Coding names are compared without regard to case.
      {{{"transfer-encoding", "Chunked"}}, 0, true, std::nullopt},
      {{{"Content-Length", "1000000000000000"}}, 400, false, std::nullopt},
      {{{"Content-Length", ""}}, 400, false, std::nullopt},
      {{{"Content-Length", "-1"}}, 400, false, std::nullopt},
      {{{"Content-Length", "1 2"}}, 400, false, std::nullopt},
      {{{"Content-Length", "1"}, {"Transfer-Encoding", "chunked"}}, 400, false, std::nullopt},
      {{{"Transfer-Encoding", ""}}, 501, false, std::nullopt},
      {{{"Transfer-Encoding", "identity"}}, 501, false, std::nullopt},
      {{{"Transfer-Encoding", "chunked;x=1"}}, 501, false, std::nullopt},
  };
  for (const auto& c : cases) {
    RawHeaders headers;
    headers.Fields = c.fields;
    BodyFraming f = FrameBody(headers);
    const std::string name = c.fields.empty() ? "" : c.fields[0].first + ": " + c.fields[0].second;
    EXPECT_EQ(f.refusal, c.refusal) << name;
    if (c.refusal != 0) continue;
    EXPECT_EQ(f.chunked, c.chunked) << name;
    EXPECT_EQ(f.length, c.length) << name;
  }
}

struct Decoded {
  ChunkedDecoder::State state;
  std::string body;
  size_t used;
};

// Feeds input whole, or one byte at a time.
Decoded decode(const std::string& input, bool byteByByte, size_t stopAfter = SIZE_MAX) {
  ChunkedDecoder d;
  Decoded out{ChunkedDecoder::State::More, "", 0};
  auto receive = [&](const char* p, size_t n) {
    out.body.append(p, n);
    return out.body.size() <= stopAfter;
  };
  size_t step = byteByByte ? 1 : input.size();
  for (size_t at = 0; at < input.size() && out.state == ChunkedDecoder::State::More; at += step) {
    size_t used = 0;
    out.state = d.Feed(std::string_view(input).substr(at, step), receive, &used);
    out.used += used;
  }
  return out;
}

TEST(ChunkedDecoderTest, BodiesAndTheirEnd) {
  struct Case {
    std::string input;
    ChunkedDecoder::State state;
    std::string body;
  };
  using S = ChunkedDecoder::State;
  const Case cases[] = {
      {"3\r\nabc\r\n0\r\n\r\n", S::Done, "abc"},
      {"0\r\n\r\n", S::Done, ""},
      {"3;name=value\r\nabc\r\nA\r\n0123456789\r\n0;x\r\n\r\n", S::Done, "abc0123456789"},
      {"00003\r\nabc\r\n0\r\n\r\n", S::Done, "abc"},
      {" 3 \r\nabc\r\n0\r\n\r\n", S::Done, "abc"},
      {"3\nabc\r\n0\n\r\n", S::Done, "abc"},  // a bare LF ends a size line
      {"3\r\nabc\r\n", S::More, "abc"},
      // Trailer fields are not taken.
      {"3\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n", S::Failed, "abc"},
      // Data longer than its size: the sizes do not describe the body.
      {"3\r\nabcd\r\n0\r\n\r\n", S::Failed, "abc"},
      {"3\r\nabcXY0\r\n\r\n", S::Failed, "abc"},
      {"zz\r\nabc\r\n0\r\n\r\n", S::Failed, ""},
      {"\r\n3\r\nabc\r\n0\r\n\r\n", S::Failed, ""},
      {"-1\r\nabc\r\n0\r\n\r\n", S::Failed, ""},
      {"0x3\r\nabc\r\n0\r\n\r\n", S::Failed, ""},
      {"3zz\r\nabc\r\n0\r\n\r\n", S::Failed, ""},
      // Sizes past 64 bits, and size lines without end, are refused.
      {"10000000000000000\r\nabc\r\n", S::Failed, ""},
      {"FFFFFFFFFFFFFFFF\r\nabc", S::More, "abc"},
      {"3;" + std::string(5000, 'x'), S::Failed, ""},
  };
  for (const auto& c : cases) {
    for (bool byteByByte : {false, true}) {
      Decoded d = decode(c.input, byteByByte);
      EXPECT_EQ(d.state, c.state) << c.input.substr(0, 40) << " bytewise=" << byteByByte;
      EXPECT_EQ(d.body, c.body) << c.input.substr(0, 40) << " bytewise=" << byteByByte;
    }
  }
}

TEST(ChunkedDecoderTest, StopsAtTheEndOfTheBodyAndWhenTheReceiverDoes) {
  // What follows the body is the next request's: it is not taken.
  Decoded d = decode("3\r\nabc\r\n0\r\n\r\nGET / HTTP/1.1\r\n", false);
  EXPECT_EQ(d.state, ChunkedDecoder::State::Done);
  EXPECT_EQ(d.used, std::string("3\r\nabc\r\n0\r\n\r\n").size());

  d = decode("3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n", false, 4);
  EXPECT_EQ(d.state, ChunkedDecoder::State::Failed);
  EXPECT_EQ(d.body, "abcdef");
}

}  // namespace
}  // namespace brenvale::lightroom
