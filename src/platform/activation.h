// The activation channel beside "owner.lock": a unix-domain stream socket that takes
// one line per connection and answers "OK\n" when the owner took it.
#pragma once

#include <chrono>
#include <string>

#include "base/files.h"
#include "base/result.h"

namespace brenvale::platform {

// The owner answered something other than "OK".
inline const base::Error ErrActivationRefused = base::Error::New("activation was not accepted");

namespace activation {

inline constexpr std::chrono::milliseconds kConnectTimeout{200};
inline constexpr std::chrono::milliseconds kExchangeTimeout{3000};
inline constexpr std::chrono::milliseconds kReadLineTimeout{2000};
// A link of at most 2,048 bytes and its line feed.
inline constexpr size_t kMaxLineBytes = 2049;

// A non-blocking connection to the listener at socketPath, made within kConnectTimeout.
base::Result<base::UniqueFd> Connect(const std::string& socketPath);

// Waits for the next connection to listener (non-blocking) and accepts it; invalid once
// wakeFd becomes readable or the listener fails.
base::UniqueFd NextConnection(int listener, int wakeFd);

// Whether the peer of a connected socket runs as this process's user.
bool SameUser(int fd);

// Sends line and a line feed to the owner at socketPath. Empty when it answered
// exactly "OK\n"; ErrActivationRefused for any other answer, else the system error.
base::Error Forward(const std::string& socketPath, const std::string& line);

// Replaces a leftover socket at socketPath with a fresh non-blocking listener whose
// socket file has permissions 0600.
base::Result<base::UniqueFd> Listen(const std::string& socketPath);

// Reads one line of at most kMaxLineBytes (line feed included) within
// kReadLineTimeout. The result excludes the line feed; an error when the peer sent
// too much, closed early, took too long, or wakeFd became readable.
base::Result<std::string> ReadLine(int fd, int wakeFd);

}  // namespace activation
}  // namespace brenvale::platform
