// The status sentences the engine writes into jobs. The window shows them as they are,
// so they are user-facing text and must not change casually.
#pragma once

namespace brenvale::queue {

inline constexpr const char* MessageWaiting = "Waiting to upload";
inline constexpr const char* MessageUploading = "Uploading";
inline constexpr const char* MessageProcessing = "Preparing photo";
inline constexpr const char* MessageReady = "Ready";
inline constexpr const char* MessageCancelled = "Cancelled";
inline constexpr const char* MessageStopped =
    "This upload has stopped. Choose Retry to start again.";
inline constexpr const char* MessageInvalidPhoto =
    "This photo could not be prepared. Choose Cancel upload, then export a new JPEG and add it "
    "again.";
inline constexpr const char* MessageChanged =
    "Photo unavailable or changed. Restore the original, then retry.";
inline constexpr const char* MessageSignIn = "Sign in again to continue.";
inline constexpr const char* MessageCheckGallery =
    "Could not upload this photo. Check the gallery, then retry.";
inline constexpr const char* MessageInterrupted = "Connection interrupted. Retrying automatically.";
inline constexpr const char* MessageProxyRefused =
    "The proxy refused the connection. Retrying automatically.";
inline constexpr const char* MessageProxyCredentials =
    "The proxy asks for a sign-in. Check the system’s proxy settings. Retrying automatically.";

// Shown by the window when Engine::Err is set.
inline constexpr const char* MessageEngineStopped =
    "Uploads stopped because progress could not be saved. Check free space and reopen the "
    "uploader.";

}  // namespace brenvale::queue
