// The records of the upload protocol: the service's view of one upload and the
// presigned target of one part.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "journal/job.h"

namespace brenvale::api {

// The service's view of one upload. Fields absent from the answer stay empty; the
// optional ones stay distinguishable from an empty or false value.
struct UploadView {
  std::string UploadID;
  std::string Status;  // "uploading", "processing", "complete", "failed", "cancelled", ...
  int64_t PartSize = 0;
  std::vector<journal::Part> Parts;  // parts the service already holds
  std::optional<std::string> PhotoID;
  std::string ErrorCode;
  std::string VersionID;
  std::optional<bool> PublicationCurrent;

  friend bool operator==(const UploadView&, const UploadView&) = default;
};

// Where and how to send one part: PUT exactly Bytes bytes to URL with Headers.
struct SignedPart {
  std::string URL;
  std::map<std::string, std::string> Headers;
  int64_t PartNumber = 0;
  int64_t Bytes = 0;

  friend bool operator==(const SignedPart&, const SignedPart&) = default;
};

}  // namespace brenvale::api
