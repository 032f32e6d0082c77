/*
 * Carries a Lightroom export through the real store operations so that tests can start from any
 * stage. The usual path is MakeRun, CreateRun, Photo, Reserve, Accept and Finish, with the record
 * returned by one step passed to the next, since the store's version holds values such as the job
 * ID. The steps share the store that SetUp opens. Value and Snapshot look at the file through
 * connections of their own instead.
 */
#include "lightroom_fixture.h"

#include <sqlite3.h>

namespace brenvale::journal::testing {

void LightroomTest::SetUp() {
  store = OpenStore();
  ASSERT_TRUE(store);
}

LightroomRun LightroomTest::MakeRun(const std::string& id) const {
  LightroomRun r;
  r.GalleryName = "Weddings";
  r.RunID = id;
  r.CatalogID = "cat-1";
  r.CatalogPath = "/home/me/Pictures/main.lrcat";
  r.CatalogIdentity = "2049:1234";
  r.ServiceLocalID = "svc-local-1";
  r.ServiceID = "svc-1";
  r.CollectionID = "col-1";
  r.GalleryID = "gal-1";
  r.SettingsFingerprint = "fp-1";
  r.RecoverySettingsFingerprint = "rfp-1";
  r.Account = kAccount;
  r.Origin = kOrigin;
  return r;
}

LightroomRun LightroomTest::CreateRun(const LightroomRun& run) {
  Error err = store->CreateLightroomRun(ctx, run);
  EXPECT_FALSE(err) << err.Message();
  auto stored = store->LightroomRun(ctx, run.RunID, run.Account, run.Origin);
  EXPECT_TRUE(stored.ok()) << stored.error().Message();
  // The expectations above do not stop the test, so a failure still needs something to return. The
  // caller then goes on with the run it passed in.
  return stored.ok() ? *stored : run;
}

LightroomExport LightroomTest::Photo(const std::string& photo, const std::string& revision) {
  LightroomExport e;
  e.PhotoID = photo;
  e.PhotoUUID = "uuid-" + photo;
  e.Revision = revision;
  e.Filename = photo + ".jpg";
  return e;
}

base::Result<LightroomExport> LightroomTest::TryReserve(const LightroomRun& run,
                                                        const LightroomExport& e, int64_t capacity,
                                                        int64_t free) {
  return store->ReserveLightroom(ctx, run, e, capacity, free);
}

LightroomExport LightroomTest::Reserve(const LightroomRun& run, const LightroomExport& e) {
  auto reserved = TryReserve(run, e);
  EXPECT_TRUE(reserved.ok()) << reserved.error().Message();
  return reserved.ok() ? *reserved : LightroomExport{};
}

// Only describes the copy; no file is created at that path. The export must already be reserved,
// because its job ID names the file. Repeated calls for one export give equal candidates, which
// lets tests compare against the stored one.
Candidate LightroomTest::SpoolCopy(const LightroomExport& e) const {
  Candidate c;
  c.Path = dir / ("spool/" + e.JobID + ".jpg");
  c.Filename = e.Filename;
  c.Bytes = 1000;
  c.ModTime = base::Time::FromUnixNanos(1'765'000'000'123'456'789, 3600);
  c.File = FileID{7, 99};
  return c;
}

void LightroomTest::Accept(const LightroomRun& run, const LightroomExport& e) {
  Error err = store->AcceptLightroom(ctx, e, run, SpoolCopy(e), std::string(64, 'a'));
  EXPECT_FALSE(err) << err.Message();
}

void LightroomTest::Finish(const std::string& id, const std::string& state,
                           const std::string& photoID) {
  Job job = LoadJob(id);
  // The job is loaded first so that its other fields survive the save. The photo ID is overwritten
  // even when the caller leaves it out, which clears an earlier one.
  job.State = state;
  job.PhotoID = photoID;
  Error err = store->SaveUpload(ctx, job);
  EXPECT_FALSE(err) << err.Message();
}

LightroomExport LightroomTest::Load(const std::string& id) {
  auto e = store->LightroomExport(ctx, id, kAccount, kOrigin);
  EXPECT_TRUE(e.ok()) << e.error().Message();
  return e.ok() ? *e : LightroomExport{};
}

Job LightroomTest::LoadJob(const std::string& id) {
  auto job = store->Upload(ctx, id, kAccount, kOrigin);
  EXPECT_TRUE(job.ok()) << job.error().Message();
  return job.ok() ? *job : Job{};
}

std::string LightroomTest::Value(const std::string& sql) const {
  auto rows = Query(path, sql);
  return rows.empty() ? "" : rows.front();
}

std::string LightroomTest::Snapshot() const {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return out;
  }
  sqlite3_busy_timeout(db, 5000);
  for (const char* table :
       {"upload_jobs", "lightroom_runs", "lightroom_exports", "lightroom_run_jobs"}) {
    out += std::string(table) + ":\n";
    sqlite3_stmt* stmt = nullptr;
    // A fixed order makes two snapshots of unchanged tables equal as text.
    std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      // Leaves the loop rather than the function, so the connection is still closed below.
      break;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        // The text belongs to SQLite and lasts only until the next step, so it is copied at once.
        // A null pointer stands for a NULL column: a row holding a, NULL and 5 becomes
        // "a|NULL|5|".
        out += text ? reinterpret_cast<const char*>(text) : "NULL";
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

}  // namespace brenvale::journal::testing
