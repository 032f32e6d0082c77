// What the account says on the status line and the account line.
#pragma once

#include "base/user_text.h"

namespace brenvale::account {

// Holds the account's fixed English wording, each text passed through BRENVALE_TEXT under
// "account". Snapshot::Parts chooses among the first seven for the account line and returns them
// as plain pointers, which stay valid because the arrays live as long as the program.
inline constexpr char kNotConnected[] = BRENVALE_TEXT("account", "Not connected");
inline constexpr char kCheckingSavedConnection[] =
    BRENVALE_TEXT("account", "Checking saved connection…");
inline constexpr char kWaitingForConnection[] = BRENVALE_TEXT("account", "Waiting for connection…");
// Ends in a space because Snapshot::Line appends the pairing code directly: with the code "ABCD"
// the line ends in "Code ABCD".
inline constexpr char kApproveInBrowser[] =
    BRENVALE_TEXT("account", "Approve this device in your browser · Code ");
// The closing space separates the account's name, which Snapshot::Line joins on without adding
// anything.
inline constexpr char kConnectedTo[] = BRENVALE_TEXT("account", "Connected to ");
inline constexpr char kReconnectToContinue[] =
    BRENVALE_TEXT("account", "Reconnect your account to continue.");
inline constexpr char kSignInAgain[] = BRENVALE_TEXT("account", "Sign in again to continue.");

inline constexpr char kRestoreFailed[] = BRENVALE_TEXT(
    "account", "Could not restore your connection. Check your connection and try again.");
inline constexpr char kConnectFailed[] = BRENVALE_TEXT(
    "account", "Could not connect your account. Choose Connect account to try again.");
inline constexpr char kDisconnectFailed[] =
    BRENVALE_TEXT("account", "Could not disconnect. Check your connection and try again.");
inline constexpr char kSessionEnded[] = BRENVALE_TEXT(
    "account", "Your uploader connection is no longer active. Choose Connect account to continue.");
inline constexpr char kConnectionCancelled[] =
    BRENVALE_TEXT("account", "Connection cancelled. You can try again when ready.");
inline constexpr char kDisconnected[] = BRENVALE_TEXT("account", "Account disconnected.");
// The adjacent literals join into one text, so the space after "use the" must stay inside the
// quotes.
inline constexpr char kHandoffFailed[] = BRENVALE_TEXT(
    "account",
    "Could not open this gallery. Return to BRENVALE and choose Open uploader again, or use the "
    "gallery picker.");
inline constexpr char kConnectToOpen[] =
    BRENVALE_TEXT("account", "Connect your account to open this gallery.");
inline constexpr char kOpeningGallery[] = BRENVALE_TEXT("account", "Opening gallery…");

}  // namespace brenvale::account
