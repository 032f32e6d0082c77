// What the bridge answers about exports and runs: the job view of one export (its
// upload's progress once accepted), the run view, and the recovery and verification
// answers, with their JSON forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "journal/lightroom_records.h"

namespace brenvale::lightroom {

struct JobView {
  std::string JobID;
  std::string SourcePhotoID;
  std::string PhotoUUID;
  std::string Revision;
  std::string State;
  std::string PhotoID;  // left out when empty
  std::string Message;  // left out when empty
  bool ReceiptPending = false;
};

struct RunView {
  std::string RunID;
  std::string State;
  std::vector<JobView> Jobs;
  int64_t PendingReceipts = 0;
};

struct RecoveryReceipt {
  journal::LightroomRun Run;
  JobView Job;
};

struct RecoveryPage {
  std::string AccountID;
  std::string Origin;
  std::vector<RecoveryReceipt> Receipts;
  std::string NextCursor;
};

struct RecoveryVerification {
  std::string AccountID;
  std::string Origin;
  bool Eligible = false;
  std::string Reason;
  JobView Job;
  std::string UploadID;   // left out when empty
  std::string VersionID;  // left out when empty
};

nlohmann::ordered_json ToJSON(const JobView& v);
nlohmann::ordered_json ToJSON(const RunView& v);
nlohmann::ordered_json ToJSON(const RecoveryPage& page);
nlohmann::ordered_json ToJSON(const RecoveryVerification& v);

}  // namespace brenvale::lightroom
