/*
 * Splits a complete header block into the request line and checked name and value pairs.
 * HeadCannotBeRead serves twice: readHead runs it on a block still arriving, and ParseRequestHead
 * runs it over the whole block first, so the loop that cuts out field lines meets no stray CR, LF
 * or NUL.
 */
#include "lightroom/http_head.h"

namespace brenvale::lightroom {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool fieldWhiteSpace(char c) { return c == ' ' || c == '\t'; }

bool tokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Visible characters, bytes from 0x80 up, and the space and tab between them.
bool valueChar(char c) {
  // Where char is signed, a byte from 0x80 up would be negative and fail the 0x20 test without
  // this cast.
  auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7F);
}

// One field line without its line end.
bool addField(std::string_view line, RawHeaders& headers) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = line.substr(0, colon);
  for (char c : name) {
    if (!tokenChar(c)) return false;
  }
  // Only the ends are trimmed: ": a b " gives "a b", and a value of nothing but blanks is kept as
  // "".
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && fieldWhiteSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && fieldWhiteSpace(value.back())) value.remove_suffix(1);
  for (char c : value) {
    if (!valueChar(c)) return false;
  }
  headers.Fields.emplace_back(std::string(name), std::string(value));
  return true;
}

}  // namespace

bool HeadCannotBeRead(std::string_view start, size_t checkedUpTo) {
  // The last CR checked may have had nothing after it yet.
  for (size_t i = checkedUpTo > 0 ? checkedUpTo - 1 : 0; i < start.size(); ++i) {
    char c = start[i];
    if (c == '\0') return true;
    // With "GET\r" so far, the CR at 3 is left undecided; once "X" follows, a call with
    // checkedUpTo 4 starts again at 3 and reports it.
    if (c == '\r' && i + 1 < start.size() && start[i + 1] != '\n') return true;
    if (c == '\n' && (i == 0 || start[i - 1] != '\r')) return true;
  }
  return false;
}

std::optional<RequestHead> ParseRequestHead(std::string_view block) {
  if (block.size() < 2 * kLineEnd.size() ||
      block.substr(block.size() - 2 * kLineEnd.size()) != "\r\n\r\n" || HeadCannotBeRead(block)) {
    return std::nullopt;
  }
  RequestHead head;
  size_t at = block.find(kLineEnd) + kLineEnd.size();
  head.line = block.substr(0, at);
  for (;;) {
    // A line end is found each time, because the block was checked to finish with two of them.
    size_t end = block.find(kLineEnd, at);
    if (end == at) {
      // The blank line, which must be the block's last.
      if (end + kLineEnd.size() != block.size()) return std::nullopt;
      return head;
    }
    if (!addField(block.substr(at, end - at), head.headers)) return std::nullopt;
    at = end + kLineEnd.size();
  }
}

}  // namespace brenvale::lightroom
