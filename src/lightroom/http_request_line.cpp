/*
 * Splits a request line into its parts, checks them, and decodes the path. ParseRequestLine stores
 * the pieces before it judges them and sets ok only at the end, so each early return leaves a
 * refused result that still holds what was found. The decoder is also used for header values, so a
 * change to it reaches beyond paths.
 */
#include "lightroom/http_request_line.h"

#include <array>
#include <vector>

namespace brenvale::lightroom {

namespace {

bool spaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The pieces of s between separators, each without the spaces and tabs around it;
// empty pieces are left out.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> out;
  size_t begin = 0;
  // Runs one step past the end so that the last piece, which has no separator after it, is also
  // taken.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != separator) continue;
    std::string_view piece = s.substr(begin, i - begin);
    while (!piece.empty() && spaceOrTab(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && spaceOrTab(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) out.push_back(piece);
    begin = i + 1;
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of count hex digits at s[at], or -1.
int hexAt(std::string_view s, size_t at, size_t count) {
  // The callers ask for 2 or 4 digits, so the value is at most 0xFFFF and fits an int.
  if (at + count > s.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    int v = hexValue(s[i]);
    if (v < 0) return -1;
    value = value * 16 + v;
  }
  return value;
}

// Takes codes up to 0xFFFF, so three bytes are enough: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82
// AC.
void appendUTF8(std::string& out, int code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0xD800 || code >= 0xE000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  // A lone surrogate has no UTF-8 form: it is dropped.
}

}  // namespace

std::string DecodePercent(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%' || i + 1 >= s.size()) {
      out += s[i];
    } else if (s[i + 1] == 'u') {
      int code = hexAt(s, i + 2, 4);
      if (code < 0) {
        out += s[i];
      } else {
        appendUTF8(out, code);
        // Skips 'u' and four digits; the loop's own step passes the '%'.
        i += 5;
      }
    } else {
      int byte = hexAt(s, i + 1, 2);
      if (byte < 0) {
        // Only the '%' is copied; the characters after it go through the loop as usual, so "%%41"
        // gives "%A".
        out += s[i];
      } else {
        out += static_cast<char>(byte);
        i += 2;
      }
    }
  }
  return out;
}

RequestLine ParseRequestLine(std::string_view line) {
  RequestLine r;
  if (line.find('\0') != std::string_view::npos || line.size() < 2 ||
      line.substr(line.size() - 2) != "\r\n") {
    return r;
  }
  line.remove_suffix(2);
  auto parts = split(line, ' ');
  if (!parts.empty()) r.method = parts[0];
  if (parts.size() > 1) r.target = parts[1];
  if (parts.size() > 2) r.version = parts[2];
  if (parts.size() != 3) return r;

  static constexpr std::array<std::string_view, 10> kMethods = {
      "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
  bool known = false;
  for (auto m : kMethods) known = known || r.method == m;
  // Both comparisons are case-sensitive, so "get" is refused.
  if (!known || (r.version != "HTTP/1.1" && r.version != "HTTP/1.0")) return r;

  // The split comes before decoding, so an escaped "%3F" stays part of the path instead of
  // starting a query.
  auto pieces = split(r.target, '?');
  if (!pieces.empty()) r.path = DecodePercent(pieces[0]);
  // Empty pieces are not counted: "/a?" has one piece and passes, while "/a?b?c" has three and is
  // refused.
  r.ok = pieces.size() <= 2;
  return r;
}

}  // namespace brenvale::lightroom
