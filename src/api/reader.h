// A source of bytes read front to back, such as the byte range of one part of a
// photo. The part upload streams from it straight into the socket.
#pragma once

#include <cstddef>
#include <span>

#include "base/result.h"

namespace brenvale::api {

class Reader {
 public:
  virtual ~Reader() = default;
  // Fills up to buf.size() bytes and returns how many were read; 0 means the end.
  virtual base::Result<size_t> Read(std::span<char> buf) = 0;
  // Back to the first byte, for a body that must be sent again on a fresh connection
  // (a reused one that the server had closed); false when the source cannot.
  virtual bool Rewind() { return false; }
};

}  // namespace brenvale::api
