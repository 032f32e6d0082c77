// The Lightroom bridge's callbacks, answered from the account: the connected session,
// destination checks against the service, the engine's commands and the proof that an
// upload was published. When the service confirms that the session's token is dead,
// the account lets go of that session once.
#pragma once

#include "account/account.h"
#include "journal/store.h"
#include "lightroom/options.h"

namespace brenvale::account {

// Refusals of the callbacks while the account cannot serve them.
inline const base::Error ErrClosing = base::Error::New("uploader is closing");
inline const base::Error& ErrConnectFirst = ErrNotConnected;
inline const base::Error& ErrAccountChanged = ErrChanged;

// The callbacks over account and store, which must outlive the bridge.
lightroom::Options LightroomOptions(Account& account, journal::Store& store);

}  // namespace brenvale::account
