// SQL texts that the scheduler and the retention pass build, shared with the tests
// that check their query plans against the partial indexes.
#pragma once

#include <cstddef>
#include <string>

namespace brenvale::journal {

// The payloads of the uploads the owner holds open on the service (account, origin).
extern const char* const kRemoteUploadsSQL;
// Of the given active jobs, those without an open upload that may still open one.
std::string countActiveWithoutRemoteSQL(size_t active);
// The next job to run (account, origin, then the active IDs); remote_limited when the
// owner is at the limit of open service uploads.
std::string nextUploadSQL(bool remote_limited, size_t active);

// The jobs the window lists for an owner (account, origin), oldest first.
extern const char* const kListVisibleJobsSQL;

// One batch of finished jobs past the cutoff (cutoff millis, batch size).
extern const char* const kPruneUploadsSQL;

}  // namespace brenvale::journal
