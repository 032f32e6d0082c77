// A summary of the journal for the diagnostics report.
#include "journal/store.h"

namespace brenvale::journal {

base::Result<JournalSummary> Store::Summary(const base::Context& ctx, int64_t limit) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  JournalSummary summary;
  {
    auto file = conn->QueryRow("SELECT file FROM pragma_database_list WHERE name='main'");
    if (!file.ok()) return file.error();
    summary.Path = file->Text(0);
  }
  {
    auto rows = conn->Query("SELECT state,count(*) FROM upload_jobs GROUP BY state ORDER BY state");
    if (!rows.ok()) return rows.error();
    for (;;) {
      auto more = rows->Step();
      if (!more.ok()) return more.error();
      if (!*more) break;
      summary.States.emplace_back(rows->Text(0), rows->Int(1));
    }
  }
  // A record that is not JSON is passed over rather than failing the statement.
  auto rows = conn->Query(
      "SELECT m FROM (SELECT json_extract(payload,'$.Message') AS m,max(rowid) AS r FROM "
      "upload_jobs WHERE json_valid(payload) GROUP BY m) WHERE m IS NOT NULL AND m!='' "
      "ORDER BY r DESC LIMIT ?",
      limit);
  if (!rows.ok()) return rows.error();
  for (;;) {
    auto more = rows->Step();
    if (!more.ok()) return more.error();
    if (!*more) break;
    summary.Messages.push_back(rows->Text(0));
  }
  return summary;
}

}  // namespace brenvale::journal
