// The status sentences the engine writes into jobs. The window shows them as they are,
// so they are user-facing text and must not change casually.
#pragma once

#include "base/user_text.h"

namespace brenvale::queue {

inline constexpr const char* MessageWaiting = BRENVALE_TEXT("queue", "Waiting to upload");
inline constexpr const char* MessageUploading = BRENVALE_TEXT("queue", "Uploading");
inline constexpr const char* MessageProcessing = BRENVALE_TEXT("queue", "Preparing photo");
inline constexpr const char* MessageReady = BRENVALE_TEXT("queue", "Ready");
inline constexpr const char* MessageCancelled = BRENVALE_TEXT("queue", "Cancelled");
inline constexpr const char* MessageStopped =
    BRENVALE_TEXT("queue", "This upload has stopped. Choose Retry to start again.");
inline constexpr const char* MessageInvalidPhoto = BRENVALE_TEXT(
    "queue",
    "This photo could not be prepared. Choose Cancel upload, then export a new JPEG and add it "
    "again.");
inline constexpr const char* MessageChanged =
    BRENVALE_TEXT("queue", "Photo unavailable or changed. Restore the original, then retry.");
inline constexpr const char* MessageCannotHash = BRENVALE_TEXT(
    "queue", "Could not hash this photo: OpenSSL’s libcrypto is missing. Install it, then retry.");
inline constexpr const char* MessageSignIn = BRENVALE_TEXT("queue", "Sign in again to continue.");
inline constexpr const char* MessageCheckGallery =
    BRENVALE_TEXT("queue", "Could not upload this photo. Check the gallery, then retry.");
inline constexpr const char* MessageInterrupted =
    BRENVALE_TEXT("queue", "Connection interrupted. Retrying automatically.");
inline constexpr const char* MessageProxyRefused =
    BRENVALE_TEXT("queue", "The proxy refused the connection. Retrying automatically.");
inline constexpr const char* MessageProxyCredentials = BRENVALE_TEXT(
    "queue",
    "The proxy asks for a sign-in. Check the system’s proxy settings. Retrying automatically.");

// Shown by the window when Engine::Err is set.
inline constexpr const char* MessageEngineStopped = BRENVALE_TEXT(
    "queue",
    "Uploads stopped because progress could not be saved. Check free space and reopen the "
    "uploader.");

// Shown by the window when Engine::Err is set because no thread could be started.
inline constexpr const char* MessageEngineNoThread = BRENVALE_TEXT(
    "queue",
    "Uploads stopped because the system could not start another task. Close some programs, then "
    "reopen the uploader.");

}  // namespace brenvale::queue
