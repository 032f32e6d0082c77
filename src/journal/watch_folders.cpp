// The folders watched for photos: added, listed, paused and removed.
#include "base/random.h"
#include "journal/errors.h"
#include "journal/store.h"

namespace brenvale::journal {

base::Result<WatchFolder> Store::AddWatchFolder(const base::Context& ctx,
                                                const std::string& account,
                                                const std::string& origin,
                                                const std::string& folder,
                                                const Destination& destination) {
  // The emptiness test on folder comes before folder[0] is read, and a relative path gets the same
  // error as a missing field. SceneID and Name may be empty.
  if (account.empty() || origin.empty() || destination.GalleryID.empty() || folder.empty() ||
      folder[0] != '/') {
    return ErrDestinationRequired;
  }
  auto id = base::RandomHex(16);
  if (!id.ok()) return id.error();
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  // OR IGNORE turns a uniqueness conflict into zero inserted rows instead of a failed statement,
  // which is how a duplicate is told from a database error below.
  auto added = tx->Exec(
      "INSERT OR IGNORE INTO watch_folders(id,account,origin,folder,gallery,scene,name) "
      "VALUES(?,?,?,?,?,?,?)",
      *id, account, origin, folder, destination.GalleryID, destination.SceneID, destination.Name);
  if (!added.ok()) return added.error();
  if (*added == 0) return ErrWatchedAlready;
  if (Error err = tx->Commit()) return err;
  // Built from the arguments, not read back from the table; a new watch starts unpaused.
  return WatchFolder{*id, account, origin, folder, destination, false};
}

base::Result<std::vector<WatchFolder>> Store::WatchFolders(const base::Context& ctx) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  // The column order must match the indexes used below: 4 to 6 fill the destination and 7 is the
  // paused flag.
  auto rows = conn->Query(
      "SELECT id,account,origin,folder,gallery,scene,name,paused FROM watch_folders "
      "ORDER BY rowid");
  if (!rows.ok()) return rows.error();
  std::vector<WatchFolder> watches;
  for (;;) {
    auto more = rows->Step();
    if (!more.ok()) return more.error();
    if (!*more) return watches;
    watches.push_back({rows->Text(0),
                       rows->Text(1),
                       rows->Text(2),
                       rows->Text(3),
                       {rows->Text(4), rows->Text(5), rows->Text(6)},
                       rows->Int(7) != 0});
  }
}

Error Store::PauseWatchFolder(const base::Context& ctx, const std::string& id, bool paused) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  auto changed = conn->Exec("UPDATE watch_folders SET paused=? WHERE id=?", paused, id);
  if (!changed.ok()) return changed.error();
  // SQLite counts the rows the WHERE clause matches, even when paused already had that value, so
  // zero means that no row has this id.
  return *changed == 0 ? ErrNoRows : Error();
}

// Deleting an id that is not in the table still succeeds, unlike pausing one, so a removal can be
// repeated.
Error Store::RemoveWatchFolder(const base::Context& ctx, const std::string& id) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  auto removed = conn->Exec("DELETE FROM watch_folders WHERE id=?", id);
  return removed.ok() ? Error() : removed.error();
}

}  // namespace brenvale::journal
