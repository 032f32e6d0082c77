// Decodes a chunked request body as its bytes arrive: each chunk is a line with its
// size in hex (an extension after ';' is ignored), the data and a line end; a chunk of
// size 0 and a blank line end the body. Trailer fields are refused, as are sizes that
// are not hex or do not fit in 64 bits, and data not followed by its line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lightroom/http_message.h"

namespace brenvale::lightroom {

class ChunkedDecoder {
 public:
  enum class State { More, Done, Failed };

  // Takes bytes from input, passing decoded data to receiver, up to the end of the body:
  // *used says how many bytes of input belong to the body. Failed when the body is
  // malformed or the receiver said stop; once Done or Failed it takes nothing more.
  State Feed(std::string_view input, const BodyReceiver& receiver, size_t* used);

 private:
  enum class Step { Size, Data, DataEnd, Last };
  State fail() { return state_ = State::Failed; }
  // Reads bytes into line_ up to a '\n'; true once the line is complete.
  bool takeLine(std::string_view input, size_t* at);
  bool parseSize();

  State state_ = State::More;
  Step step_ = Step::Size;
  std::string line_;
  uint64_t left_ = 0;  // data bytes of the current chunk still to come
};

}  // namespace brenvale::lightroom
