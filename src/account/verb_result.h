// What a verb of the account did, or why it did not: the window, the command service
// and the bridge each say it in their own words, so the result carries a code, the
// refusal's sentence and the error underneath.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "base/error.h"

namespace brenvale::account {

enum class VerbCode {
  kDone,
  kNotConnected,  // no connected session, or no engine for it
  kChanged,       // the session or engine the caller named is no longer the current one
  kFailed,        // the engine, the journal or the service failed (err says how)
};

// The sentence of a refusal for want of a connection, as scripts read it.
inline constexpr char kConnectFirst[] = "Connect your account in the uploader first.";

template <typename T = std::monostate>
struct VerbResult {
  VerbCode code = VerbCode::kDone;
  std::string sentence;  // a refusal's, for the user; empty otherwise
  base::Error err;       // why it failed or was refused
  T value{};

  bool ok() const { return code == VerbCode::kDone; }

  static VerbResult Done(T value = {}) { return {VerbCode::kDone, "", {}, std::move(value)}; }
  static VerbResult Failed(base::Error err) { return {VerbCode::kFailed, "", std::move(err), {}}; }
  template <typename U>
  static VerbResult Like(const VerbResult<U>& refusal) {
    return {refusal.code, refusal.sentence, refusal.err, {}};
  }
};

using Done = VerbResult<>;

// Refusals, as errors for those who pass them on as one.
inline const base::Error ErrNotConnected = base::Error::New("connect the uploader first");
inline const base::Error ErrChanged = base::Error::New("account changed");

inline Done NotConnectedRefusal() {
  return {VerbCode::kNotConnected, kConnectFirst, ErrNotConnected, {}};
}
inline Done ChangedRefusal() { return {VerbCode::kChanged, "", ErrChanged, {}}; }

}  // namespace brenvale::account
