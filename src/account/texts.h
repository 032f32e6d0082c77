// What the account says on the status line and the account line.
#pragma once

namespace brenvale::account {

inline constexpr char kNotConnected[] = "Not connected";
inline constexpr char kCheckingSavedConnection[] = "Checking saved connection…";
inline constexpr char kWaitingForConnection[] = "Waiting for connection…";
inline constexpr char kApproveInBrowser[] = "Approve this device in your browser · Code ";
inline constexpr char kConnectedTo[] = "Connected to ";
inline constexpr char kReconnectToContinue[] = "Reconnect your account to continue.";
inline constexpr char kSignInAgain[] = "Sign in again to continue.";

inline constexpr char kRestoreFailed[] =
    "Could not restore your connection. Check your connection and try again.";
inline constexpr char kConnectFailed[] =
    "Could not connect your account. Choose Connect account to try again.";
inline constexpr char kDisconnectFailed[] =
    "Could not disconnect. Check your connection and try again.";
inline constexpr char kSessionEnded[] =
    "Your uploader connection is no longer active. Choose Connect account to continue.";
inline constexpr char kConnectionCancelled[] =
    "Connection cancelled. You can try again when ready.";
inline constexpr char kDisconnected[] = "Account disconnected.";
inline constexpr char kHandoffFailed[] =
    "Could not open this gallery. Return to BRENVALE and choose Open uploader again, or use the "
    "gallery picker.";
inline constexpr char kConnectToOpen[] = "Connect your account to open this gallery.";
inline constexpr char kOpeningGallery[] = "Opening gallery…";

}  // namespace brenvale::account
