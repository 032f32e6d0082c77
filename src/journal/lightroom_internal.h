// Pieces shared by the store's Lightroom operations: reading export rows, and the
// retirement step that several writes end with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "journal/lightroom_records.h"
#include "journal/sqlite.h"

namespace brenvale::journal {

// The columns scanExport reads, in its order.
#define LIGHTROOM_EXPORT_COLUMNS \
  "payload,state,budget,acked,account,origin,source_key,revision_key,id"

// The export on the current row of a statement selecting LIGHTROOM_EXPORT_COLUMNS.
// The payload gives the record; the columns win for everything they hold.
base::Result<LightroomExport> scanExport(const Stmt& row);
// Every remaining row of such a statement. A row whose payload does not decode is
// listed as Damaged with what its columns hold, so one damaged record does not hide
// the others.
base::Result<std::vector<LightroomExport>> scanExports(Stmt& stmt);

// A stored run of the owner, validated; ErrNoRows when there is none.
base::Result<LightroomRun> loadLightroomRun(Conn& conn, const std::string& id,
                                            const std::string& account, const std::string& origin);

// The receipts an owner's active runs still wait for within one recovery scope, in
// membership order after a cursor. Parameters: account, origin, account, origin, the
// six scope values in index order, the cursor and the row limit.
inline constexpr const char* kLightroomRecoveryQuery =
    "SELECT m.rowid,r.payload,e.payload,e.state,e.budget,e.acked,e.source_key,e.revision_key,"
    "r.id,e.id\n"
    "FROM lightroom_runs r JOIN lightroom_run_jobs m ON m.run_id=r.id JOIN "
    "lightroom_exports e ON e.id=m.job_id\n"
    "WHERE r.account=? AND r.origin=? AND e.account=? AND e.origin=? AND r.state='active' "
    "AND m.acked=0\n"
    "AND json_extract(r.payload,'$.catalogId')=? AND "
    "json_extract(r.payload,'$.catalogPath')=?\n"
    "AND json_extract(r.payload,'$.catalogIdentity')=? AND "
    "json_extract(r.payload,'$.serviceLocalId')=?\n"
    "AND json_extract(r.payload,'$.serviceId')=? AND "
    "json_extract(r.payload,'$.collectionId')=?\n"
    "AND m.rowid>? ORDER BY m.rowid LIMIT ?";

// Retires the export once its upload job has ended (cancelled, or complete with a
// photo) and no active run waits for its receipt, and then lets the job stop owing a
// receipt. Runs inside the caller's transaction; now is in Unix milliseconds.
Error retireTerminalLightroom(Tx& tx, const std::string& id, int64_t now);

}  // namespace brenvale::journal
