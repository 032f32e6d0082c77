// The upload list's model under Qt's own model checker, over reloads that remove,
// insert, move and replace rows: the rows end as the journal lists them, and a
// selected row that stays stays selected.
#include "ui/upload_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <string>
#include <vector>

namespace brenvale::ui {
namespace {

// Collects the checker's complaints instead of printing them.
std::vector<std::string>* complaints = nullptr;
// Qt takes a plain function as message handler, which cannot capture anything, hence the global
// pointer. The category may be null and is checked before it becomes a string. Messages of other
// categories are dropped while this handler is installed.
void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (complaints && context.category && std::string(context.category) == "qt.modeltest") {
    complaints->push_back(message.toStdString());
  }
}

// Each character becomes one job: "ab" gives the IDs "a" and "b", with the files IMG_a.jpg and
// IMG_b.jpg.
std::vector<journal::ListedJob> rows(const std::string& ids, const std::string& state = "queued") {
  std::vector<journal::ListedJob> out;
  for (char id : ids) {
    journal::ListedJob job;
    job.ID = std::string(1, id);
    job.Filename = "IMG_" + job.ID + ".jpg";
    job.State = state;
    out.push_back(job);
  }
  return out;
}

std::string shown(const UploadListModel& model) {
  std::string ids;
  for (const auto& job : model.jobs()) ids += job.ID;
  return ids;
}

TEST(UploadListModelTest, ReloadsKeepTheModelSoundAndTheSelectedRow) {
  struct Case {
    const char* before;
    const char* after;
    char selected;  // a row selected before the reload; 0 for none
  };
  // Besides plain inserts and removals, the pairs cover a full reversal, a mixed order, a complete
  // replacement, and selected rows that vanish, such as 'b' in "abcde" -> "ace".
  const Case cases[] = {
      {"", "abc", 0},        {"abc", "", 'b'},      {"abc", "abc", 'b'},   {"abcdef", "bdf", 'd'},
      {"abcdef", "af", 'f'}, {"ace", "abcde", 'c'}, {"ac", "abcd", 'a'},   {"abc", "xyz", 'b'},
      {"abcd", "dcba", 'c'}, {"abc", "bcde", 'c'},  {"abcde", "ace", 'b'}, {"abcd", "cadb", 'a'},
  };
  std::vector<std::string> found;
  complaints = &found;
  // Only the checker's debug chatter is switched off; its warnings still reach collect.
  QLoggingCategory::setFilterRules("qt.modeltest.debug=false");
  const QtMessageHandler previous = qInstallMessageHandler(collect);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    UploadListModel model;
    // Attached while the model is still empty, so the first fill is checked as well as the reload.
    // Warning mode logs a broken rule instead of aborting the program.
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    QItemSelectionModel selection(&model);
    model.setJobs(rows(c.before));
    if (c.selected) {
      const std::string before = c.before;
      // IDs are one character long, so the position in the string is the row: 'd' in "abcdef" is
      // row 3.
      const int row = static_cast<int>(before.find(c.selected));
      selection.select(model.index(row), QItemSelectionModel::ClearAndSelect);
    }

    // The new state makes the rows that stay differ in content, so the reload has to update them
    // as well as place them.
    model.setJobs(rows(c.after, "uploading"));
    EXPECT_EQ(shown(model), c.after);
    // The message is built only when the check fails, and then found has a first entry.
    EXPECT_TRUE(found.empty()) << found.front();
    found.clear();
    // shown() reads the job list directly; this reads the same order through index() and data(),
    // as a view does.
    for (int r = 0; r < model.rowCount(); ++r) {
      EXPECT_EQ(model.index(r).data().toString().toStdString(),
                "IMG_" + std::string(1, c.after[r]) + ".jpg");
    }
    const std::string after = c.after;
    // With "abcdef" -> "bdf" and 'd' selected, the selection must follow the job from row 3 to row
    // 1. If the job is gone, no neighbour may inherit the selection.
    const bool stays = c.selected && after.find(c.selected) != std::string::npos;
    const QModelIndexList selected = selection.selectedRows();
    if (stays) {
      ASSERT_EQ(selected.size(), 1);
      EXPECT_EQ(model.job(selected[0].row())->ID, std::string(1, c.selected));
    } else {
      EXPECT_TRUE(selected.isEmpty());
    }
  }
  // The handler is put back before the pointer is cleared, because found ends with this test.
  qInstallMessageHandler(previous);
  complaints = nullptr;
}

}  // namespace
}  // namespace brenvale::ui
