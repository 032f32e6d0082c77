// The stored form of an upload job: whatever decodes must encode to a payload that
// decodes to the same job and encodes to the same bytes again, and the list's decoder
// reads the same payloads into that job's row.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "journal/job_json.h"

using namespace brenvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto job = journal::DecodeJob(payload);
  auto listed = journal::DecodeListedJob(payload);
  if (listed.has_value() != job.ok()) std::abort();
  (void)journal::UploadIDOfDamaged(payload);
  if (!job.ok()) return 0;
  if (!(*listed == journal::ListedJob::From(journal::Job(*job)))) std::abort();
  const std::string encoded = journal::EncodeJob(*job);
  auto again = journal::DecodeJob(encoded);
  if (!again.ok()) std::abort();
  if (!(*again == *job)) std::abort();
  if (journal::EncodeJob(*again) != encoded) std::abort();
  return 0;
}
