// The journal's schema script and the validation of an existing journal.
#pragma once

#include "journal/sqlite.h"

namespace brenvale::journal {

// The script that creates a new journal, ending with the schema version.
const char* SchemaScript();

// Checks an existing journal inside the caller's transaction: every table has its
// columns, the file passes SQLite's quick check, and no membership row refers to a
// missing run or export.
Error validateJournal(Conn& tx);

}  // namespace brenvale::journal
