/*
 * Builds a job's JSON by filling an insertion-ordered object and dumping it once, without
 * indentation, replacing invalid UTF-8 rather than throwing.
 */
#include "journal/job_json.h"

#include <nlohmann/json.hpp>

namespace brenvale::journal {

using nlohmann::ordered_json;

std::string EncodeJob(const Job& job) {
  // Insertion order is output order, and the fast decoder expects keys in this same order: a moved
  // key costs it a scan of its table, and a key absent from that table makes it give up on the
  // whole payload.
  ordered_json j = ordered_json::object();
  j["SourceID"] = job.SourceID;
  j["RetryRequestID"] = job.RetryRequestID;
  j["RemoteEnded"] = job.RemoteEnded;
  j["InvalidPhoto"] = job.InvalidPhoto;
  j["ReceiptPending"] = job.ReceiptPending;
  j["ID"] = job.ID;
  j["Account"] = job.Account;
  j["Origin"] = job.Origin;
  j["Path"] = job.Candidate.Path;
  j["Filename"] = job.Candidate.Filename;
  j["Bytes"] = job.Candidate.Bytes;
  j["ModTime"] = job.Candidate.ModTime.FormatRFC3339();
  ordered_json file = ordered_json::object();
  file["Device"] = job.Candidate.File.Device;
  file["Inode"] = job.Candidate.File.Inode;
  j["File"] = std::move(file);
  j["GalleryID"] = job.Destination.GalleryID;
  j["SceneID"] = job.Destination.SceneID;
  j["Name"] = job.Destination.Name;
  j["SHA256"] = job.SHA256;
  // The fast decoder skips a null value, so the list stays empty as in a new Job.
  j["RangeHashes"] =
      job.RangeHashes.empty() ? ordered_json(nullptr) : ordered_json(job.RangeHashes);
  j["UploadID"] = job.UploadID;
  j["PhotoID"] = job.PhotoID;
  j["State"] = job.State;
  j["Control"] = job.Control;
  j["Message"] = job.Message;
  if (job.Parts.empty()) {
    j["Parts"] = nullptr;
  } else {
    ordered_json parts = ordered_json::array();
    for (const Part& p : job.Parts) {
      // Part keys start in lower case, unlike the others: part 1 of 5 bytes becomes
      // {"partNumber":1,"bytes":5}.
      ordered_json part = ordered_json::object();
      part["partNumber"] = p.PartNumber;
      part["bytes"] = p.Bytes;
      parts.push_back(std::move(part));
    }
    j["Parts"] = std::move(parts);
  }
  // File names need not be valid UTF-8; such bytes are written as U+FFFD (the path
  // column keeps the exact bytes).
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace brenvale::journal
