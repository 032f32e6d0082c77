// The request line of an HTTP/1.x request, read the way the bridge always has: method,
// target and version separated by spaces (runs of spaces and tabs around them ignored),
// a method from the HTTP set, version 1.0 or 1.1, and at most one '?' in the target.
#pragma once

#include <string>
#include <string_view>

namespace brenvale::lightroom {

struct RequestLine {
  bool ok = false;
  // Filled as far as the line could be split, also when it is refused: an answer to a
  // refused HEAD still carries no body.
  std::string method;
  std::string target;
  std::string version;
  std::string path;  // the first non-empty piece of target split at '?', decoded
};

// line is the request line through its line end ("\r\n"); a line without one, or with a
// NUL byte, is refused.
RequestLine ParseRequestLine(std::string_view line);

// Decodes "%XX" and "%uXXXX" (as UTF-8; a surrogate gives nothing); a '%' without valid
// hex digits after it stays as it is. '+' stays '+'.
std::string DecodePercent(std::string_view s);

}  // namespace brenvale::lightroom
