/*
 * Checks that a run is complete and derives the two chained keys that exports are stored under:
 * the source key is hashed into the revision key, so it has to be computed first.
 */
#include "journal/lightroom_records.h"

#include "base/sha256.h"
#include "journal/lightroom_json.h"

namespace brenvale::journal {

// SceneID may be empty; it, State and the two display names go unchecked.
bool validateLightroomRun(const LightroomRun& run) {
  for (const std::string* field :
       {&run.RunID, &run.Account, &run.Origin, &run.CatalogID, &run.CatalogPath,
        &run.CatalogIdentity, &run.ServiceID, &run.ServiceLocalID, &run.CollectionID,
        &run.GalleryID, &run.SettingsFingerprint, &run.RecoverySettingsFingerprint}) {
    if (field->empty()) return false;
  }
  return true;
}

base::Result<std::string> identity(const std::vector<std::string>& parts) {
  // The array keeps the parts apart: {"ab","c"} and {"a","bc"} would join to the same text but
  // hash differently here.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& part : parts) list.push_back(part);
  // The 64 hex digits matter: ReserveLightroom sets aside only keys of that length, so suffixed
  // ones are not suffixed again.
  return base::Sha256Hex(EncodeJSON(list));
}

base::Result<std::string> lightroomSourceKey(const LightroomRun& run, const LightroomExport& e) {
  // RunID and Revision stay out, so a later run or a new edit keeps the photo's key.
  return identity({run.Account, run.Origin, run.GalleryID, run.SceneID, run.CatalogID,
                   run.ServiceID, run.CollectionID, e.PhotoID, e.PhotoUUID});
}

base::Result<std::string> lightroomRevisionKey(const std::string& sourceKey,
                                               const LightroomExport& e, const LightroomRun& run) {
  return identity({sourceKey, e.Revision, run.SettingsFingerprint});
}

}  // namespace brenvale::journal
