// A request's header block, read once and strictly for every step that looks at it: the
// admission, the framing of the body, the transport's own decisions and the routes all
// read the same fields. Lines end in CRLF and nothing else. A field line is a token, a
// colon right after it, and a value of visible characters, spaces and tabs (bytes from
// 0x80 up included), kept as sent without the white space around it and never decoded.
// Anything else makes the block unreadable: a CR or LF on its own, NUL or another
// control byte, white space before the colon or at the start of a line (a folded line),
// a line without a colon.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lightroom/http_message.h"

namespace brenvale::lightroom {

struct RequestHead {
  std::string line;  // the request line through its CRLF, not yet read
  RawHeaders headers;
};

// block holds the request line, the field lines and the blank line that ends them, and
// nothing after it. nullopt when the block is not one this reading takes.
std::optional<RequestHead> ParseRequestHead(std::string_view block);

// Whether the start of a header block, still arriving, already holds a byte that no
// block may hold there (NUL, a CR not followed by LF, an LF without a CR before it), so
// that the request can be refused without waiting for the rest of it. The bytes before
// checkedUpTo were found fine by an earlier call, when the start was shorter.
bool HeadCannotBeRead(std::string_view start, size_t checkedUpTo = 0);

}  // namespace brenvale::lightroom
