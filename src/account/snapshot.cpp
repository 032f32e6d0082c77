/*
 * Turns the account's state into its status line. Parts picks the fixed text and what follows it,
 * and Line joins the two.
 */
#include "account/snapshot.h"

#include "account/texts.h"
#include "platform/platform_text.h"

namespace brenvale::account {

std::string Snapshot::Line() const {
  LineParts parts = Parts();
  return parts.text + parts.rest;
}

Snapshot::LineParts Snapshot::Parts() const {
  switch (state) {
    case State::kRestoring:
      return {waitingForService ? kWaitingForConnection : kCheckingSavedConnection, ""};
    case State::kPairing:
      // Tested before the pairing code, so a code that is still set does not bring back the
      // request to approve.
      if (savingConnection) {
        return {platform::Text(platform::PlatformText::kSavingConnection).data(), ""};
      }
      if (pairingCode.empty()) return {kNotConnected, ""};
      return {kApproveInBrowser, pairingCode};
    case State::kConnected:
    case State::kOpening:
    case State::kDisconnecting:
      return {kConnectedTo, accountName};
    case State::kEnding:
      return {kReconnectToContinue, ""};
    case State::kExpired:
      return {kSignInAgain, ""};
    case State::kUnconfigured:
    case State::kSignedOut:
    case State::kClosing:
      // These states have no text of their own and share the line below.
      break;
  }
  return {kNotConnected, ""};
}

}  // namespace brenvale::account
