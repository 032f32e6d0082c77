// The bridge's one reading of a request's header block and of its body's framing, on
// any bytes: whatever it takes meets the field rules, reads back the same when written
// out again, and frames a body one way only. The block is the input through its first
// blank line, as the transport cuts it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.h"
#include "header_rules.h"
#include "lightroom/http_framing.h"
#include "lightroom/http_head.h"

using namespace brenvale;
using lightroom::BodyFraming;
using lightroom::RawHeaders;
using lightroom::RequestHead;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string serialise(const RequestHead& head) {
  std::string out = head.line;
  for (const auto& [name, value] : head.headers.Fields) out += name + ": " + value + "\r\n";
  return out + "\r\n";
}

// 1 to 15 decimal digits, and their value.
std::optional<uint64_t> plainLength(std::string_view s) {
  if (s.empty() || s.size() > 15) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// The framing agrees with the fields: one way of ending the body, or a refusal that a
// field explains.
void checkFraming(const RawHeaders& headers, const BodyFraming& f) {
  size_t codings = 0;
  std::string coding;
  bool lengthsAgree = true;
  std::optional<uint64_t> length;
  size_t lengths = 0;
  for (const auto& [name, value] : headers.Fields) {
    if (base::EqualFold(name, "transfer-encoding")) {
      ++codings;
      coding = value;
    } else if (base::EqualFold(name, "content-length")) {
      ++lengths;
      auto n = plainLength(value);
      if (!n || (length && *length != *n)) lengthsAgree = false;
      if (n && !length) length = n;
    }
  }
  const bool onlyChunked = codings == 1 && base::EqualFold(coding, "chunked");
  switch (f.refusal) {
    case 0:
      check(lengthsAgree);
      check(f.chunked ? onlyChunked && lengths == 0 && !f.length : codings == 0);
      check(f.chunked || f.length == length);
      break;
    case 400:
      check(!f.chunked);
      check(!lengthsAgree || (codings > 0 && lengths > 0));
      break;
    case 501:
      check(!f.chunked && lengthsAgree && lengths == 0 && codings > 0 && !onlyChunked);
      break;
    default:
      check(false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // A start refused while it arrives stays refused whatever follows, so that what the
  // transport refused early no later byte could have made readable; and a check that
  // goes on from where an earlier one stopped finds what one look at the whole finds.
  const size_t cut = size == 0 ? 0 : size * data[size - 1] / 256;
  if (lightroom::HeadCannotBeRead(input.substr(0, cut))) {
    check(lightroom::HeadCannotBeRead(input));
  } else {
    check(lightroom::HeadCannotBeRead(input, cut) == lightroom::HeadCannotBeRead(input));
  }

  size_t end = input.find("\r\n\r\n");
  if (end == std::string_view::npos) return 0;
  std::string_view block = input.substr(0, end + 4);
  std::optional<RequestHead> head = lightroom::ParseRequestHead(block);
  if (!head) return 0;

  // Nor could anything taken have been refused early.
  check(!lightroom::HeadCannotBeRead(block));
  // The request line ends at the first line end and holds no other.
  check(head->line.size() >= 2 && head->line.compare(head->line.size() - 2, 2, "\r\n") == 0);
  check(head->line.find_first_of(std::string_view("\r\n\0", 3)) == head->line.size() - 2);
  check(fuzzing::FollowTheRules(head->headers.Fields));

  // Written out again in the plainest form, the block reads back the same.
  std::string again = serialise(*head);
  std::optional<RequestHead> reread = lightroom::ParseRequestHead(again);
  check(reread.has_value());
  check(reread->line == head->line);
  check(reread->headers.Fields == head->headers.Fields);

  BodyFraming framing = lightroom::FrameBody(head->headers);
  checkFraming(head->headers, framing);
  BodyFraming reframed = lightroom::FrameBody(reread->headers);
  check(reframed.refusal == framing.refusal && reframed.chunked == framing.chunked &&
        reframed.length == framing.length);
  return 0;
}
