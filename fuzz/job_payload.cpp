// The stored form of an upload job: whatever decodes must encode to a payload that
// decodes to the same job and encodes to the same bytes again; the list's decoder reads
// the same payloads as the job decoder's fast path, into the same row, and the fast path
// reads only payloads that the general decoder reads into the same job.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "journal/job_json.h"
#include "journal/job_json_fast.h"

using namespace brenvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto fast = journal::DecodeJobFast(payload);
  auto listed = journal::DecodeListedJobFast(payload);
  if (fast.has_value() != listed.has_value()) std::abort();
  if (fast && !(*listed == journal::ListedJob::From(journal::Job(*fast)))) std::abort();
  if (fast) {
    // The fast decoder answers only where the general one gives the same job.
    auto general = journal::DecodeJobGeneral(payload);
    if (!general.ok() || !(*general == *fast)) std::abort();
  }
  auto job = journal::DecodeJob(payload);
  if (!job.ok()) return 0;
  const std::string encoded = journal::EncodeJob(*job);
  auto again = journal::DecodeJob(encoded);
  if (!again.ok()) std::abort();
  if (!(*again == *job)) std::abort();
  if (journal::EncodeJob(*again) != encoded) std::abort();
  return 0;
}
