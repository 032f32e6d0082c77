#include "account/snapshot.h"

#include "account/texts.h"

namespace brenvale::account {

std::string Snapshot::Line() const {
  switch (state) {
    case State::kRestoring:
      return waitingForService ? kWaitingForConnection : kCheckingSavedConnection;
    case State::kPairing:
      return pairingCode.empty() ? kNotConnected : kApproveInBrowser + pairingCode;
    case State::kConnected:
    case State::kOpening:
    case State::kDisconnecting:
      return kConnectedTo + accountName;
    case State::kEnding:
      return kReconnectToContinue;
    case State::kExpired:
      return kSignInAgain;
    case State::kUnconfigured:
    case State::kSignedOut:
    case State::kClosing:
      break;
  }
  return kNotConnected;
}

}  // namespace brenvale::account
