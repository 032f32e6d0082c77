// Deleting finished jobs and retired Lightroom history once they are old enough, in
// small batches, and handing the freed space back to the file system.
#include "journal/queries.h"
#include "journal/store.h"

namespace brenvale::journal {

const char* const kPruneUploadsSQL =
    "DELETE FROM upload_jobs WHERE id IN (\n"
    " SELECT id FROM upload_jobs WHERE terminal_at < ? AND state IN ('complete','cancelled')\n"
    " AND control!='pause' AND receipt_pending=0 AND "
    "COALESCE(json_extract(payload,'$.RetryRequestID'),'')=''\n"
    " AND NOT EXISTS(SELECT 1 FROM lightroom_exports e WHERE e.id=upload_jobs.id) ORDER BY "
    "terminal_at LIMIT ?)";

}  // namespace brenvale::journal
