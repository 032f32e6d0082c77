// The account records of the saved connection: an open pairing request, a poll
// answer and the session a token belongs to.
#pragma once

#include <cstdint>
#include <string>

namespace brenvale::api {

// The account a token belongs to.
struct Session {
  std::string AccountID;
  std::string AccountName;
  int64_t ExpiresAt = 0;  // Unix milliseconds

  // Both names set and not yet expired at now_ms.
  bool Valid(int64_t now_ms) const {
    return !AccountID.empty() && !AccountName.empty() && now_ms < ExpiresAt;
  }
  friend bool operator==(const Session&, const Session&) = default;
};

// An open pairing request. The verifier stays in memory and is only sent in polls.
struct Pairing {
  std::string RequestID;
  int64_t ExpiresAt = 0;
  int IntervalSeconds = 0;
  std::string Verifier;
};

// One poll answer: the status, and on approval the token and its session.
struct Poll {
  std::string Status;
  std::string Token;
  api::Session Session;
};

// The name this device is registered under while pairing.
const std::string& DeviceName();

}  // namespace brenvale::api
