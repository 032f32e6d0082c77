// A decoder for job payloads as this program writes them, without building a JSON
// document: listing a large journal is mostly decoding, and the document's allocations
// were most of that. It reads objects whose keys it knows, each once; strings without
// \u escapes; integers. On anything else it gives up (nullopt) and the general decoder
// decides, so the two agree on every input.
#pragma once

#include <optional>
#include <string_view>

#include "journal/job.h"
#include "journal/listed_job.h"

namespace brenvale::journal {

std::optional<Job> DecodeJobFast(std::string_view payload);

// The same decoder keeping only what a list row shows (its Control as the payload has
// it); nullopt exactly when DecodeJobFast gives up.
std::optional<ListedJob> DecodeListedJobFast(std::string_view payload);

}  // namespace brenvale::journal
