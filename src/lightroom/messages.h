// The sentences the bridge answers the plug-in with; the plug-in shows them to the
// photographer as they are.
#pragma once

namespace brenvale::lightroom::msg {

// Admission and routing.
inline constexpr const char* kNotAllowed = "This request is not allowed.";
inline constexpr const char* kReconnectLightroom = "Reconnect Lightroom to the uploader.";
inline constexpr const char* kNotSupported = "This action is not supported.";
inline constexpr const char* kConnectFirst = "Connect your account in the uploader first.";
inline constexpr const char* kActionNotFound = "This action could not be found.";
inline constexpr const char* kUnsupportedRequest = "Send a supported request.";
inline constexpr const char* kUnreadable = "This request could not be read.";

// Journal, spool and callback failures.
inline constexpr const char* kRunLimit = "Publish up to 1,000 photos at a time.";
inline constexpr const char* kCapacity =
    "Waiting for temporary photo space. Let other photos finish uploading.";
inline constexpr const char* kConflict =
    "This photo already has unfinished work. Cancel its earlier upload before publishing a "
    "new edit.";
inline constexpr const char* kUploadNotFound =
    "This upload could not be found in the connected account.";
inline constexpr const char* kSaveFailed =
    "Could not save this upload. Check available space and try again.";
inline constexpr const char* kReconnectAccount =
    "Reconnect your account in BRENVALE Uploader, then publish again.";
inline constexpr const char* kGalleryUnavailable =
    "This gallery is not available. Choose it again in BRENVALE.";

// Runs and jobs.
inline constexpr const char* kExportSettings = "Choose supported Lightroom export settings.";
inline constexpr const char* kCollection = "Choose a supported Lightroom collection.";
inline constexpr const char* kOpenCatalog = "Open the original Lightroom catalog and try again.";
inline constexpr const char* kExportJPEG = "Export this photo as a JPEG.";
inline constexpr const char* kCopyFailed =
    "Could not save this JPEG. Export it again and check available space.";
inline constexpr const char* kRetryInUploader = "Retry this photo in the uploader.";
// A listed job whose stored record (the export's, its run's or its upload's) does not
// read back; the record is left as it is.
inline constexpr const char* kDamagedRecord =
    "This upload's record is damaged. Cancel it and add the photo again.";

// Recovery and verification.
inline constexpr const char* kCursor = "Start checking upload status again.";
inline constexpr const char* kCheckFailed =
    "Could not check this photo. Try syncing upload status again.";

}  // namespace brenvale::lightroom::msg
