// Shared set-up for the Lightroom record tests: an open journal, valid runs and
// exports, shortcuts through the real operations, and a snapshot of every table to
// prove that a refusal changed nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "journal/lightroom_records.h"
#include "journal/store.h"
#include "journal_fixture.h"

namespace brenvale::journal::testing {

inline constexpr int64_t kSpoolLimit = 2'147'483'648;
inline constexpr int64_t kAmpleFree = int64_t{1} << 50;

class LightroomTest : public JournalTest {
 protected:
  void SetUp() override;

  // A valid run of kAccount at kOrigin: catalog "cat-1", collection "col-1", gallery
  // "gal-1" named "Weddings".
  LightroomRun MakeRun(const std::string& id) const;
  // Creates the run and reads it back as the bridge does; fails the test on error.
  LightroomRun CreateRun(const LightroomRun& run);
  LightroomRun CreateRun(const std::string& id) { return CreateRun(MakeRun(id)); }

  // What the plug-in sends to reserve one rendering of a photo.
  static LightroomExport Photo(const std::string& photo, const std::string& revision = "r1");
  // Reserves within the default spool limit and ample free space.
  base::Result<LightroomExport> TryReserve(const LightroomRun& run, const LightroomExport& e,
                                           int64_t capacity = kSpoolLimit,
                                           int64_t free = kAmpleFree);
  // TryReserve that fails the test on error.
  LightroomExport Reserve(const LightroomRun& run, const LightroomExport& e);

  // The spool copy of an export: 1000 bytes under dir/spool.
  Candidate SpoolCopy(const LightroomExport& e) const;
  // Accepts the export as if its file had been copied into the spool.
  void Accept(const LightroomRun& run, const LightroomExport& e);
  // Saves the export's upload job in state, with photoID, as the engine would.
  void Finish(const std::string& id, const std::string& state, const std::string& photoID = "");

  LightroomExport Load(const std::string& id);
  Job LoadJob(const std::string& id);

  // The first column of the first row of sql, "NULL" for NULL, "" without a row.
  std::string Value(const std::string& sql) const;
  // Every row of every table.
  std::string Snapshot() const;

  std::unique_ptr<Store> store;
};

}  // namespace brenvale::journal::testing
