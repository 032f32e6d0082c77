/*
 * Goes over the header fields once, counting Transfer-Encoding fields and keeping the agreed
 * Content-Length, and settles the framing only afterwards, so the order in which the two arrive
 * makes no difference.
 */
#include "lightroom/http_framing.h"

#include <string_view>

#include "base/files.h"

namespace brenvale::lightroom {

namespace {
// Longer lengths are not ours to read anyway, and fit in 64 bits without a check.
constexpr size_t kMaxLengthDigits = 15;

std::optional<uint64_t> decimal(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxLengthDigits) return std::nullopt;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}
}  // namespace

BodyFraming FrameBody(const RawHeaders& headers) {
  BodyFraming f;
  size_t codings = 0;
  for (const auto& [name, value] : headers.Fields) {
    if (base::EqualFold(name, "Transfer-Encoding")) {
      ++codings;
    } else if (base::EqualFold(name, "Content-Length")) {
      std::optional<uint64_t> n = decimal(value);
      // Numbers are compared, not text: "5" and "05" agree, "5" and "6" do not. A list such as "5,
      // 5" already fails in decimal().
      if (!n || (f.length && *f.length != *n)) {
        f.refusal = 400;
        return f;
      }
      f.length = n;
    }
  }
  if (codings == 0) return f;
  if (f.length) {
    f.refusal = 400;
  } else if (codings != 1 || !base::EqualFold(headers.Get("Transfer-Encoding"), "chunked")) {
    f.refusal = 501;
  } else {
    f.chunked = true;
  }
  return f;
}

}  // namespace brenvale::lightroom
