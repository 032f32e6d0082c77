// The upload job and the records it is made of. Every package passes these around:
// intake makes Candidates, the journal stores Jobs, the engine and the service client
// move them through their states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/time.h"

namespace brenvale::journal {

// Files larger than this are never accepted; the smallest accepted file is 4 bytes.
inline constexpr int64_t MaxBytes = 100'000'000;
inline constexpr int64_t MinBytes = 4;

// Identity of a source file on its volume.
struct FileID {
  uint64_t Device = 0;
  uint64_t Inode = 0;  // 0: no identity was obtained
  bool Known() const { return Inode != 0; }
  friend bool operator==(const FileID&, const FileID&) = default;
};

// A file found by the intake scan, before it becomes a job.
struct Candidate {
  std::string Path;      // absolute
  std::string Filename;  // last element of Path
  int64_t Bytes = 0;
  base::Time ModTime;
  FileID File;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Where a job goes.
struct Destination {
  std::string GalleryID;
  std::string SceneID;  // empty: the gallery itself
  std::string Name;     // display name, built by the caller
  friend bool operator==(const Destination&, const Destination&) = default;
};

// One part the service reports as received.
struct Part {
  int64_t PartNumber = 0;  // 1-based
  int64_t Bytes = 0;
  friend bool operator==(const Part&, const Part&) = default;
};

// Job states.
inline constexpr const char* StateQueued = "queued";
inline constexpr const char* StateUploading = "uploading";
inline constexpr const char* StateProcessing = "processing";
inline constexpr const char* StateRetrying = "retrying";
inline constexpr const char* StateAttention = "attention";
inline constexpr const char* StateComplete = "complete";
inline constexpr const char* StateCancelled = "cancelled";

// User controls.
inline constexpr const char* ControlNone = "";
inline constexpr const char* ControlPause = "pause";
inline constexpr const char* ControlCancel = "cancel";

// One photo on its way to one destination of one account. Field order is the order of
// the stored JSON form.
struct Job {
  std::string SourceID;
  std::string RetryRequestID;
  bool RemoteEnded = false;
  bool InvalidPhoto = false;
  bool ReceiptPending = false;
  std::string ID;
  std::string Account;
  std::string Origin;
  journal::Candidate Candidate;
  journal::Destination Destination;
  std::string SHA256;
  std::vector<std::string> RangeHashes;
  std::string UploadID;
  std::string PhotoID;
  std::string State;
  std::string Control;
  std::string Message;
  std::vector<Part> Parts;

  // Cancelled, or complete with a photo, and no user retry waiting.
  bool Terminal() const {
    return (State == StateCancelled || (State == StateComplete && !PhotoID.empty())) &&
           RetryRequestID.empty();
  }
  // Terminal and not paused: "Clear finished" may hide it.
  bool CanDismiss() const { return Terminal() && Control != ControlPause; }

  friend bool operator==(const Job&, const Job&) = default;
};

}  // namespace brenvale::journal
