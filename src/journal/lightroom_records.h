// The Lightroom records of the journal: publish runs, the exports reserved and accepted
// for them, receipts and the recovery scope, the identity keys that name one photo and
// one rendering of it, and the errors the bridge maps to its answers. Their JSON forms
// are in lightroom_json.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace brenvale::journal {

// An export that cannot coexist with what the journal already holds (also: an invalid
// run, or a stored run that no longer reads back valid).
inline const base::Error ErrLightroomConflict =
    base::Error::New("this export conflicts with saved work");
// One more reservation would overrun the spool limit or the free-space reserve.
inline const base::Error ErrLightroomCapacity = base::Error::New("temporary photo storage is full");
// A run would get more than LightroomRunLimit exports.
inline const base::Error ErrLightroomRunLimit =
    base::Error::New("publish up to 1000 photos at a time");
// Recovery needs every scope field, and a cursor from an earlier page.
inline const base::Error ErrRecoveryScopeIncomplete =
    base::Error::New("recovery scope is incomplete");
inline const base::Error ErrInvalidRecoveryCursor = base::Error::New("invalid recovery cursor");

// Exports one run may hold.
inline constexpr int64_t LightroomRunLimit = 1000;
// How long a reservation waits for its file, in milliseconds.
inline constexpr int64_t LightroomReservationMillis = 24LL * 60 * 60 * 1000;
// Receipts per recovery page when the caller does not ask for fewer.
inline constexpr int64_t LightroomRecoveryPageSize = 100;

// Run states.
inline constexpr const char* RunStateActive = "active";
inline constexpr const char* RunStateCancelled = "cancelled";

// Export states.
inline constexpr const char* ExportStateReserved = "reserved";
inline constexpr const char* ExportStateAccepted = "accepted";
inline constexpr const char* ExportStateExpired = "expired";
inline constexpr const char* ExportStateCancelled = "cancelled";

// One publish run of the plug-in: a catalog's collection published through one
// service to one gallery (and scene) of one account. Field order is the stored order.
struct LightroomRun {
  std::string GalleryName;  // left out of the JSON when empty
  std::string SceneName;    // left out of the JSON when empty
  std::string RunID;
  std::string CatalogID;
  std::string CatalogPath;
  std::string CatalogIdentity;  // "device:inode" of the catalog file
  std::string ServiceLocalID;
  std::string ServiceID;
  std::string CollectionID;
  std::string GalleryID;
  std::string SceneID;  // may be empty
  std::string SettingsFingerprint;
  std::string RecoverySettingsFingerprint;
  std::string Account;  // column only
  std::string Origin;   // column only
  std::string State;    // the column wins over the stored JSON

  friend bool operator==(const LightroomRun&, const LightroomRun&) = default;
};

// One rendering of one photo, reserved for and later accepted into the spool. Its JobID
// is also the ID of the upload job made from it and the stem of its spool file.
struct LightroomExport {
  std::string JobID;
  std::string RemotePhotoID;  // left out of the JSON when empty
  std::string PhotoID;
  std::string PhotoUUID;
  std::string Revision;
  std::string SourceID;  // CatalogID + ":" + PhotoID
  std::string Filename;
  std::string Account;      // column only
  std::string Origin;       // column only
  std::string SourceKey;    // column only
  std::string RevisionKey;  // column only
  std::string State;
  int64_t Budget = 0;  // spool bytes held; column only
  bool Acked = false;  // no run waits for its receipt any longer; column only
  // The stored payload does not decode: only JobID and the columns are known. Never
  // stored; the record stays as it is.
  bool Damaged = false;

  friend bool operator==(const LightroomExport&, const LightroomExport&) = default;
};

// A receipt a run still waits for. When the run's record is damaged, Run holds only its
// ID, the recovery scope and its owner, and RunDamaged is set; a damaged export is
// marked in Export.
struct LightroomReceipt {
  LightroomRun Run;
  LightroomExport Export;
  bool RunDamaged = false;
  friend bool operator==(const LightroomReceipt&, const LightroomReceipt&) = default;
};

// One page of recovered receipts. NextCursor is empty on the last page.
struct LightroomRecoveryPage {
  std::vector<LightroomReceipt> Receipts;
  std::string NextCursor;
};

// Which receipts recovery returns: one catalog file, publish service and collection,
// one page at a time.
struct LightroomRecoveryScope {
  std::string CatalogID;
  std::string CatalogPath;
  std::string CatalogIdentity;  // set from the catalog file, never read from JSON
  std::string ServiceLocalID;
  std::string ServiceID;
  std::string CollectionID;
  std::string Cursor;  // left out of the JSON when empty
  int64_t Limit = 0;   // left out of the JSON when 0; 0 means a full page

  friend bool operator==(const LightroomRecoveryScope&, const LightroomRecoveryScope&) = default;
};

// All the fields a run needs to stand for one catalog collection and destination.
bool validateLightroomRun(const LightroomRun& run);

// SHA-256 (lowercase hex) of the strings as a compact JSON array written by EncodeJSON.
// Stored as keys, so the exact bytes are part of the journal format. base::ErrNoSha256
// without libcrypto.
base::Result<std::string> identity(const std::vector<std::string>& parts);

// One photo of one catalog, published through one service and collection to one
// destination of one account.
base::Result<std::string> lightroomSourceKey(const LightroomRun& run, const LightroomExport& e);
// One rendering of that photo.
base::Result<std::string> lightroomRevisionKey(const std::string& sourceKey,
                                               const LightroomExport& e, const LightroomRun& run);

}  // namespace brenvale::journal
