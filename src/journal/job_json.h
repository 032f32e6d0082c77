// The stored form of a job (the payload column): a JSON object whose keys are the
// field names in record order, with the candidate's and the destination's fields
// flattened into it. SQL reads "$.PhotoID", "$.RetryRequestID" and "$.ReceiptPending"
// from it, so those keys are written exactly so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "journal/job.h"
#include "journal/listed_job.h"

namespace brenvale::journal {

// Every key is written, empty strings and false included; empty lists are null.
std::string EncodeJob(const Job& job);

// Reads keys in any letter case and ignores keys it does not know. A malformed
// payload gives an error that Is ErrInvalidJob.
base::Result<Job> DecodeJob(std::string_view payload);

// The same decoding keeping only what a list row shows (its Control as the payload has
// it): a row exactly when DecodeJob gives a job, and the row that job gives.
std::optional<ListedJob> DecodeListedJob(std::string_view payload);

// The service upload a payload that does not decode as a job still names: the string
// under its "UploadID" key (in any letter case); "" when there is none.
std::string UploadIDOfDamaged(std::string_view payload);

}  // namespace brenvale::journal
