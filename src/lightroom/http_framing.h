// Where a request's body ends, from its header fields: by the chunked coding alone, by
// one length (repeated only with the same value), or there is none. A request framed
// two ways at once, or by a length that is not plain decimal digits, is refused, so that
// no client and no reader in between can take the body to end elsewhere than we do; a
// coding other than chunked is one we cannot read.
#pragma once

#include <cstdint>
#include <optional>

#include "lightroom/http_message.h"

namespace brenvale::lightroom {

struct BodyFraming {
  int refusal = 0;  // 0 when framed; else the answer's status: 400 malformed, 501 a coding
  bool chunked = false;
  std::optional<uint64_t> length;  // Content-Length, when given
};

BodyFraming FrameBody(const RawHeaders& headers);

}  // namespace brenvale::lightroom
