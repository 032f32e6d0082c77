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
#define LIGHTROOM_EXPORT_COLUMNS "payload,state,budget,acked,account,origin,source_key,revision_key"

// The export on the current row of a statement selecting LIGHTROOM_EXPORT_COLUMNS.
// The payload gives the record; the columns win for everything they hold.
base::Result<LightroomExport> scanExport(const Stmt& row);
// Every remaining row of such a statement.
base::Result<std::vector<LightroomExport>> scanExports(Stmt& stmt);

// A stored run of the owner, validated; ErrNoRows when there is none.
base::Result<LightroomRun> loadLightroomRun(Conn& conn, const std::string& id,
                                            const std::string& account, const std::string& origin);

// Retires the export once its upload job has ended (cancelled, or complete with a
// photo) and no active run waits for its receipt, and then lets the job stop owing a
// receipt. Runs inside the caller's transaction; now is in Unix milliseconds.
Error retireTerminalLightroom(Tx& tx, const std::string& id, int64_t now);

}  // namespace brenvale::journal
