// What the bridge needs from the rest of the program: the connected account, checks
// against the service and commands to the upload engine, supplied as callbacks, plus
// the spool's space limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "journal/job.h"

namespace brenvale::lightroom {

// The account the bridge works for. AccountID and Origin scope every journal query.
struct Session {
  std::string AccountID;
  std::string AccountName;
  std::string Origin;
  friend bool operator==(const Session&, const Session&) = default;
};

// What the service says about a completed upload. Current is absent when the service
// did not say whether this version is the photo's current one.
struct PublicationProof {
  std::string UploadID;
  std::string PhotoID;
  std::string VersionID;
  std::optional<bool> Current;
};

// A callback's answer when the service refused the account's credentials and the user
// must reconnect in the uploader.
inline const base::Error ErrConnectionRequired =
    base::Error::New("uploader account must reconnect");

// Start refuses a server without its required callbacks.
inline const base::Error ErrCallbacksRequired =
    base::Error::New("Lightroom callbacks are required");

inline constexpr std::chrono::seconds DefaultMaintenanceInterval{30};
inline constexpr int64_t DefaultSpoolLimit = 2'147'483'648;
inline constexpr int64_t DefaultFreeReserve = 5'368'709'120;

struct Options {
  // Period of the maintenance pass; DefaultMaintenanceInterval when zero.
  base::Duration MaintenanceInterval{0};
  // The connected account. Required.
  std::function<base::Result<lightroom::Session>(const base::Context&)> Session;
  // The gallery and scene are usable by that account. Required.
  std::function<base::Error(const base::Context&, const lightroom::Session&,
                            const std::string& galleryID, const std::string& sceneID)>
      ValidateDestination;
  // Tells the upload engine to cancel a job. Required.
  std::function<base::Error(const base::Context&, const std::string& jobID)> CancelJob;
  // Tells the upload engine to retry a job. Without it retries are refused.
  std::function<base::Error(const base::Context&, const std::string& jobID)> RetryJob;
  // Asks the service about a completed upload. Without it verification answers
  // "unavailable".
  std::function<base::Result<PublicationProof>(const base::Context&, const lightroom::Session&,
                                               const journal::Job&)>
      VerifyPublication;
  // Most bytes the spool may hold; DefaultSpoolLimit when zero or negative.
  int64_t SpoolLimit = 0;
  // Free space to leave on the spool's file system; DefaultFreeReserve when zero or
  // negative.
  int64_t FreeReserve = 0;
  // Free space of the file system holding a path; the file system's own figure when
  // unset.
  std::function<base::Result<int64_t>(const std::string& path)> FreeBytes;
  // Wall clock for reservation expiry; the system clock when unset.
  base::Clock* Clock = nullptr;
};

}  // namespace brenvale::lightroom
