/*
 * Turns the bridge's answer structs into JSON objects. Run, recovery and verification answers
 * embed jobs through the JobView overload, so a change there shows in all of them. The ordered
 * type keeps keys in the order they are assigned.
 */
#include "lightroom/views.h"

#include "journal/lightroom_json.h"

namespace brenvale::lightroom {

nlohmann::ordered_json ToJSON(const JobView& v) {
  nlohmann::ordered_json j;
  j["jobId"] = v.JobID;
  j["sourcePhotoId"] = v.SourcePhotoID;
  j["photoUUID"] = v.PhotoUUID;
  j["revision"] = v.Revision;
  j["state"] = v.State;
  if (!v.PhotoID.empty()) j["photoId"] = v.PhotoID;
  if (!v.Message.empty()) j["message"] = v.Message;
  j["receiptPending"] = v.ReceiptPending;
  return j;
}

nlohmann::ordered_json ToJSON(const RunView& v) {
  nlohmann::ordered_json j;
  j["runId"] = v.RunID;
  j["state"] = v.State;
  // Created up front so that a run without jobs gives [] and not null.
  j["jobs"] = nlohmann::ordered_json::array();
  for (const auto& job : v.Jobs) j["jobs"].push_back(ToJSON(job));
  j["pendingReceipts"] = v.PendingReceipts;
  return j;
}

nlohmann::ordered_json ToJSON(const RecoveryPage& page) {
  nlohmann::ordered_json j;
  j["accountId"] = page.AccountID;
  j["origin"] = page.Origin;
  j["receipts"] = nlohmann::ordered_json::array();
  for (const auto& r : page.Receipts) {
    nlohmann::ordered_json receipt;
    receipt["run"] = journal::ToJSON(r.Run);
    receipt["job"] = ToJSON(r.Job);
    j["receipts"].push_back(std::move(receipt));
  }
  // Written even when empty, unlike the optional IDs in the other answers.
  j["nextCursor"] = page.NextCursor;
  return j;
}

nlohmann::ordered_json ToJSON(const RecoveryVerification& v) {
  nlohmann::ordered_json j;
  j["accountId"] = v.AccountID;
  j["origin"] = v.Origin;
  j["eligible"] = v.Eligible;
  j["reason"] = v.Reason;
  j["job"] = ToJSON(v.Job);
  if (!v.UploadID.empty()) j["uploadId"] = v.UploadID;
  if (!v.VersionID.empty()) j["versionId"] = v.VersionID;
  return j;
}

}  // namespace brenvale::lightroom
