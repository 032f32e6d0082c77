/*
 * Runs a small state machine over input that may be cut at any byte. Feed moves from a size line
 * to data, to the line end after the data, and back, until a zero size leads to the closing blank
 * line. The step, the partial line and the count of data bytes still due live in the object, so
 * the next call resumes where the last one stopped.
 */
#include "lightroom/http_chunked.h"

#include <algorithm>
#include <limits>

namespace brenvale::lightroom {

namespace {
// A size line with an extension is short; anything longer is not a chunk header.
constexpr size_t kMaxSizeLine = 4096;

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool ChunkedDecoder::takeLine(std::string_view input, size_t* at) {
  size_t end = input.find('\n', *at);
  size_t take = (end == std::string_view::npos ? input.size() : end + 1) - *at;
  line_.append(input.substr(*at, take));
  *at += take;
  return end != std::string_view::npos;
}

bool ChunkedDecoder::parseSize() {
  std::string_view s = line_;
  // Needs a complete line in line_: the '\n' is removed without a check.
  s.remove_suffix(1);  // '\n'
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  size_t digits = 0;
  uint64_t size = 0;
  for (; digits < s.size() && hexDigitValue(s[digits]) >= 0; ++digits) {
    // Tests before multiplying: 0xFFFFFFFFFFFFFFF (15 digits) may take one more digit and still
    // fit in 64 bits, while anything larger would overflow.
    if (size > (std::numeric_limits<uint64_t>::max() >> 4)) return false;
    size = size * 16 + static_cast<uint64_t>(hexDigitValue(s[digits]));
  }
  if (digits == 0) return false;
  s.remove_prefix(digits);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  if (!s.empty() && s.front() != ';') return false;
  left_ = size;
  return true;
}

ChunkedDecoder::State ChunkedDecoder::Feed(std::string_view input, const BodyReceiver& receiver,
                                           size_t* used) {
  size_t at = 0;
  while (state_ == State::More && at < input.size()) {
    if (step_ == Step::Data) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left_, input.size() - at));
      // A piece the receiver refuses is not added to the used count.
      if (!receiver(input.data() + at, n)) {
        fail();
        break;
      }
      at += n;
      left_ -= n;
      if (left_ == 0) step_ = Step::DataEnd;
      continue;
    }
    bool complete = takeLine(input, &at);
    if (!complete) {
      // The partial line is kept for the next call, so its length is capped here to stop it
      // growing without end.
      if (line_.size() > kMaxSizeLine) fail();
      continue;
    }
    if (step_ == Step::Size) {
      if (!parseSize()) {
        fail();
      } else {
        // "1A\r\n" gives left_ = 26 and moves to Data; "0\r\n" moves to Last.
        step_ = left_ == 0 ? Step::Last : Step::Data;
      }
    } else if (line_ != "\r\n") {
      // The line end after a chunk's data, or the blank line after the last chunk:
      // anything else means the sizes do not describe the body, or trailer fields.
      fail();
    } else if (step_ == Step::DataEnd) {
      step_ = Step::Size;
    } else {
      state_ = State::Done;
    }
    line_.clear();
  }
  *used = at;
  return state_;
}

}  // namespace brenvale::lightroom
