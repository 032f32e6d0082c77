// The upload list: rows and their accessible texts, the count line, updates in place,
// coalesced reloads, the actions dialog, clearing finished jobs and the engine's
// journal failure. Real journal and real JPEG files.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <future>

#include "base/thread_start.h"
#include "source/scan.h"
#include "ui/upload_delegate.h"
#include "ui/upload_fixture.h"
#include "ui/upload_list_model.h"

namespace brenvale::ui {
namespace {

using testing::FindButton;
using testing::UploadFixture;
using testing::VisibleWindow;
using testing::WaitUntil;

class UploadListTest : public UploadFixture {
 protected:
  // count jobs of kAccount in the journal, made from a real folder.
  std::vector<journal::Job> addJobs(int count, const std::string& name = "shoot") {
    std::vector<journal::Candidate> candidates;
    const std::string folder = photoFolder(name, count);
    (void)source::Scan(base::Context::Background(), {folder}, [&](journal::Candidate c) {
      candidates.push_back(std::move(c));
      return base::Error();
    });
    EXPECT_TRUE(store_
                    ->AcceptUploads(base::Context::Background(), candidates,
                                    {"gal-1", "", "Weddings"}, kAccount, origin())
                    .ok());
    return jobs();
  }
  void save(const journal::Job& job) {
    ASSERT_FALSE(store_->SaveUpload(base::Context::Background(), job));
  }
  void control(const journal::Job& job, const char* control) {
    ASSERT_FALSE(store_->UploadControl(base::Context::Background(), job.ID, control));
  }
  void listShown() {
    ASSERT_TRUE(
        WaitUntil([&] { return list()->isVisible() && list()->viewport()->height() > 100; }));
  }
  void reloadAndWait() {
    window_->uploads().Reload();
    ASSERT_TRUE(WaitUntil([&] { return !window_->uploads().Loading(); }));
  }
  // An engine that serves another account: the listed jobs stay as the test made them
  // and their rows offer actions, but the engine takes no command for them.
  void idleEngine() { connectWith(EngineOf("acct-idle")); }
  // An engine of the listed account whose jobs are not due for a long time: commands
  // reach them, and no attempt starts until one is made due again.
  void accountEngine() {
    journalSql("UPDATE upload_jobs SET ready_at=32503680000000");
    connectWith({});
  }
  QModelIndex rowOf(const std::string& filename) {
    auto* model = list()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      if (model->index(r, 0).data().toString().toStdString() == filename) return model->index(r, 0);
    }
    return {};
  }
  QString detail(const std::string& filename) {
    return rowOf(filename).data(Qt::AccessibleDescriptionRole).toString();
  }
  // Clicks the row's painted "Actions" button and returns the dialog it opened.
  QDialog* clickActions(const std::string& filename) {
    const QModelIndex index = rowOf(filename);
    list()->scrollTo(index);
    auto* delegate = static_cast<UploadDelegate*>(list()->itemDelegate());
    const QPoint centre = delegate->buttonRect(list()->visualRect(index)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    return dialogFor(filename);
  }
  QDialog* dialogFor(const std::string& filename) {
    QDialog* dialog = nullptr;
    WaitUntil([&] {
      dialog = qobject_cast<QDialog*>(VisibleWindow(QString::fromStdString(filename)));
      return dialog != nullptr;
    });
    return dialog;
  }
};

TEST_F(UploadListTest, CountLineAndEmptyText) {
  auto& w = connectedWindow();
  w.Show();
  ASSERT_TRUE(WaitUntil([&] { return !w.uploads().Loading(); }));
  EXPECT_TRUE(shows("Drop JPEG photos or folders here to upload."));
  EXPECT_FALSE(named("count")->isVisible());
  EXPECT_FALSE(list()->isVisible());

  auto all = addJobs(1);
  reloadAndWait();
  EXPECT_EQ(named("count")->text(), "0 of 1 photo ready");
  EXPECT_TRUE(named("count")->isVisible());
  EXPECT_TRUE(list()->isVisible());

  all = addJobs(4, "more");
  all[2].State = journal::StateComplete;
  all[2].PhotoID = "ph-1";
  all[2].Message = "Ready";
  save(all[2]);
  reloadAndWait();
  EXPECT_EQ(named("count")->text(), "1 of 5 photos ready");
}

TEST_F(UploadListTest, RowsExposeNameDetailAndTheActionsRule) {
  connectedWindow();
  auto all = addJobs(4);
  all[1].State = journal::StateComplete;
  all[1].PhotoID = "ph-1";
  all[1].Message = "Ready";
  all[2].State = journal::StateCancelled;
  all[2].Message = "Upload cancelled";
  for (int i = 1; i < 3; ++i) save(all[static_cast<size_t>(i)]);
  control(all[3], journal::ControlPause);
  reloadAndWait();

  const struct {
    std::string name;
    QString detail;
    bool actionsWithEngine;
  } rows[] = {
      {"IMG_0000.jpg", "Weddings · 0.0 / 0.0 MB · Waiting to upload", true},
      {"IMG_0001.jpg", "Weddings · 0.0 / 0.0 MB · Ready", false},
      {"IMG_0002.jpg", "Weddings · 0.0 / 0.0 MB · Upload cancelled", false},
      {"IMG_0003.jpg", "Weddings · 0.0 / 0.0 MB · Paused", true},
  };
  for (const auto& row : rows) {
    const QModelIndex index = rowOf(row.name);
    ASSERT_TRUE(index.isValid()) << row.name;
    EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString().toStdString(), row.name);
    EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(), row.detail);
    // No engine yet: no row offers its actions.
    EXPECT_FALSE(index.data(UploadListModel::ActionsEnabledRole).toBool()) << row.name;
  }
  idleEngine();
  reloadAndWait();
  for (const auto& row : rows) {
    EXPECT_EQ(rowOf(row.name).data(UploadListModel::ActionsEnabledRole).toBool(),
              row.actionsWithEngine)
        << row.name;
  }
}

TEST_F(UploadListTest, ReloadUpdatesInPlaceKeepingScrollAndCurrentRow) {
  auto& w = connectedWindow();
  w.Show();
  auto all = addJobs(300);
  reloadAndWait();
  listShown();
  list()->setCurrentIndex(list()->model()->index(150, 0));
  list()->scrollTo(list()->currentIndex(), QAbstractItemView::PositionAtCenter);
  const int scroll = list()->verticalScrollBar()->value();
  ASSERT_GT(scroll, 0);

  // A job changes, new ones arrive.
  control(all[150], journal::ControlPause);
  addJobs(20, "later");
  reloadAndWait();
  EXPECT_EQ(list()->model()->rowCount(), 320);
  EXPECT_EQ(list()->currentIndex().row(), 150);
  EXPECT_EQ(list()->currentIndex().data().toString(), "IMG_0150.jpg");
  EXPECT_EQ(list()->verticalScrollBar()->value(), scroll);
  EXPECT_TRUE(detail("IMG_0150.jpg").endsWith("Paused"));

  // Finished rows above go: the current row stays on the same job.
  for (int i = 0; i < 10; ++i) {
    all[static_cast<size_t>(i)].State = journal::StateComplete;
    all[static_cast<size_t>(i)].PhotoID = "ph";
    save(all[static_cast<size_t>(i)]);
  }
  ASSERT_FALSE(store_->DismissFinishedUploads(base::Context::Background(), kAccount, origin()));
  reloadAndWait();
  EXPECT_EQ(list()->model()->rowCount(), 310);
  EXPECT_EQ(list()->currentIndex().data().toString(), "IMG_0150.jpg");
}

TEST_F(UploadListTest, BurstOfChangesDuringASlowLoadCausesOneMoreLoad) {
  auto& w = connectedWindow();
  ASSERT_TRUE(WaitUntil([&] { return !w.uploads().Loading(); }));
  auto read = w.uploads().CurrentListRead();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> loads{0};
  w.uploads().UseListRead([&, read, released](const base::Context& ctx, const std::string& account,
                                              const std::string& origin) {
    // The first load reads the journal, then is held before it reports.
    auto jobs = read(ctx, account, origin);
    if (loads.fetch_add(1) == 0) released.wait();
    return jobs;
  });

  w.uploads().Reload();
  ASSERT_TRUE(WaitUntil([&] { return loads.load() == 1; }));
  addJobs(3);  // written after the held load read the journal
  for (int i = 0; i < 1000; ++i) w.uploads().Reload();
  release.set_value();

  ASSERT_TRUE(WaitUntil([&] { return list()->model()->rowCount() == 3; }));
  ASSERT_TRUE(WaitUntil([&] { return !w.uploads().Loading(); }));
  EXPECT_EQ(loads.load(), 2);
  EXPECT_EQ(named("count")->text(), "0 of 3 photos ready");
}

TEST_F(UploadListTest, ALoadMadeForTheAccountBeforeIsNotShown) {
  auto& w = connectedWindow();
  w.Show();
  addJobs(2);
  journal::Candidate other;
  other.Path = dir_ / "Other.jpg";
  other.Filename = "Other.jpg";
  other.Bytes = 1'000'000;
  ASSERT_TRUE(store_
                  ->AcceptUploads(base::Context::Background(), {other}, {"gal-9", "", "Portraits"},
                                  "acct-2", origin())
                  .ok());
  idleEngine();
  reloadAndWait();
  listShown();
  ASSERT_TRUE(rowOf("IMG_0000.jpg").data(UploadListModel::ActionsEnabledRole).toBool());

  // Each of the next two loads reads the journal, then waits to report.
  auto read = w.uploads().CurrentListRead();
  std::promise<void> first, second;
  std::shared_future<void> firstDone = first.get_future().share();
  std::shared_future<void> secondDone = second.get_future().share();
  std::atomic<int> loads{0};
  w.uploads().UseListRead([&, read, firstDone, secondDone](const base::Context& ctx,
                                                           const std::string& account,
                                                           const std::string& origin) {
    auto jobs = read(ctx, account, origin);
    const int n = loads.fetch_add(1);
    if (n == 0) firstDone.wait();
    if (n == 1) secondDone.wait();
    return jobs;
  });
  w.uploads().Reload();
  ASSERT_TRUE(WaitUntil([&] { return loads.load() == 1; }));
  // Another account connects while the load of the first one is out.
  service().Confirm([](const httplib::Request&, httplib::Response& res) {
    nlohmann::json session = testing::ScriptedService::LiveSession();
    session["accountId"] = "acct-2";
    testing::Answer(res, session);
  });
  connectWith({});
  first.set_value();
  ASSERT_TRUE(WaitUntil([&] { return loads.load() == 2; }));

  // The first account's rows are still on screen, and none offers actions.
  for (int r = 0; r < list()->model()->rowCount(); ++r) {
    const QModelIndex index = list()->model()->index(r, 0);
    EXPECT_NE(index.data().toString(), "Other.jpg");
    EXPECT_FALSE(index.data(UploadListModel::ActionsEnabledRole).toBool())
        << index.data().toString().toStdString();
  }
  second.set_value();
  ASSERT_TRUE(WaitUntil([&] {
    return list()->model()->rowCount() == 1 && rowOf("Other.jpg").isValid() &&
           rowOf("Other.jpg").data(UploadListModel::ActionsEnabledRole).toBool();
  }));
}

TEST_F(UploadListTest, AFailedListReadKeepsTheRows) {
  auto& w = connectedWindow();
  addJobs(2);
  reloadAndWait();
  w.uploads().UseListRead([](const base::Context&, const std::string&,
                             const std::string&) -> base::Result<std::vector<journal::ListedJob>> {
    return base::Error::New("disk I/O error");
  });
  reloadAndWait();
  EXPECT_EQ(statusText(), "Could not load your uploads. Check free space and reopen the uploader.");
  EXPECT_EQ(list()->model()->rowCount(), 2);
}

TEST_F(UploadListTest, ActionsDialogPausesAndResumes) {
  auto& w = connectedWindow();
  w.Show();
  addJobs(2);
  accountEngine();
  reloadAndWait();
  listShown();

  QDialog* dialog = clickActions("IMG_0001.jpg");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(FindButton(dialog, "Pause"));
  EXPECT_TRUE(FindButton(dialog, "Retry")->isEnabled());
  EXPECT_TRUE(FindButton(dialog, "Cancel upload"));
  EXPECT_TRUE(FindButton(dialog, "Close"));
  testing::SaveScreenshot(dialog, "upload_actions_dialog");
  FindButton(dialog, "Pause")->click();
  EXPECT_TRUE(WaitUntil([&] { return detail("IMG_0001.jpg").endsWith("Paused"); }));
  EXPECT_EQ(jobs()[1].Control, "pause");

  // The keyboard reaches the same dialog: space on the current row.
  list()->setFocus();
  list()->setCurrentIndex(rowOf("IMG_0001.jpg"));
  QTest::keyClick(list(), Qt::Key_Space);
  dialog = dialogFor("IMG_0001.jpg");
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(FindButton(dialog, "Resume"));
  EXPECT_FALSE(FindButton(dialog, "Pause"));
  FindButton(dialog, "Resume")->click();
  EXPECT_TRUE(WaitUntil([&] { return !detail("IMG_0001.jpg").endsWith("Paused"); }));
  EXPECT_EQ(jobs()[1].Control, "");
  EXPECT_FALSE(status()->isVisible());
}

// A record that no longer reads (written over here as a disk fault would) is a row that
// needs attention, named by its path, whatever control it holds; it can only be
// cancelled, which asks first and then removes it, and the other rows are untouched.
TEST_F(UploadListTest, ADamagedRecordIsARowThatCanOnlyBeCancelled) {
  const QString damaged = "This upload's record is damaged. Cancel it and add the photo again.";
  auto& w = connectedWindow();
  w.Show();
  auto all = addJobs(3);
  // An engine of this account with nothing it may run: the others are paused.
  control(all[0], journal::ControlPause);
  control(all[2], journal::ControlPause);
  journalSql("UPDATE upload_jobs SET payload='{\"Bytes\":[' WHERE id='" + all[1].ID + "'");
  connectWith({});
  for (const char* held : {"", "pause", "cancel"}) {
    SCOPED_TRACE(held);
    journalSql(std::string("UPDATE upload_jobs SET control='") + held + "' WHERE id='" + all[1].ID +
               "'");
    reloadAndWait();
    EXPECT_EQ(detail("IMG_0001.jpg").toStdString(), damaged.toStdString());
  }
  listShown();
  EXPECT_EQ(list()->model()->rowCount(), 3);

  QDialog* dialog = clickActions("IMG_0001.jpg");
  ASSERT_TRUE(dialog);
  for (const char* hidden : {"Pause", "Retry"}) {
    QAbstractButton* button = FindButton(dialog, hidden);
    EXPECT_TRUE(!button || !button->isVisible()) << hidden;
  }
  EXPECT_TRUE(testing::ShowsLabel(dialog, damaged));
  testing::SaveScreenshot(dialog, "upload_actions_damaged");

  // Kept when the user thinks again…
  FindButton(dialog, "Cancel upload")->click();
  QWidget* confirm = nullptr;
  ASSERT_TRUE(
      WaitUntil([&] { return (confirm = VisibleWindow("Cancel this upload?")) != nullptr; }));
  EXPECT_TRUE(testing::ShowsLabel(confirm,
                                  "Its record is damaged, so it will be removed from the list. Add "
                                  "the photo again, or publish it again from Lightroom."));
  testing::SaveScreenshot(confirm, "upload_remove_damaged");
  FindButton(confirm, "Keep upload")->click();
  ASSERT_TRUE(WaitUntil([&] { return !VisibleWindow("Cancel this upload?"); }));
  reloadAndWait();
  EXPECT_TRUE(rowOf("IMG_0001.jpg").isValid());

  // …removed when confirmed.
  dialog = clickActions("IMG_0001.jpg");
  ASSERT_TRUE(dialog);
  FindButton(dialog, "Cancel upload")->click();
  ASSERT_TRUE(
      WaitUntil([&] { return (confirm = VisibleWindow("Cancel this upload?")) != nullptr; }));
  FindButton(confirm, "Cancel upload")->click();
  ASSERT_TRUE(WaitUntil([&] { return list()->model()->rowCount() == 2; }));
  EXPECT_FALSE(rowOf("IMG_0001.jpg").isValid());
  EXPECT_TRUE(rowOf("IMG_0002.jpg").isValid());
  EXPECT_FALSE(status()->isVisible());
}

TEST_F(UploadListTest, ActionsDialogShowsWhatNeedsAttention) {
  auto& w = connectedWindow();
  w.Show();
  auto all = addJobs(3);
  all[0].State = journal::StateAttention;
  all[0].Message = "The service does not accept this photo. Export it again and add it once more.";
  all[0].InvalidPhoto = true;
  all[1].State = journal::StateAttention;
  all[1].Message = "";
  save(all[0]);
  save(all[1]);
  idleEngine();
  reloadAndWait();
  listShown();

  QDialog* dialog = clickActions("IMG_0000.jpg");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->size(), QSize(400, 200));
  EXPECT_TRUE(testing::ShowsLabel(dialog, QString::fromStdString(all[0].Message)));
  EXPECT_FALSE(FindButton(dialog, "Retry")->isEnabled());
  testing::SaveScreenshot(dialog, "upload_actions_attention");
  FindButton(dialog, "Close")->click();
  ASSERT_TRUE(WaitUntil([&] { return !VisibleWindow("IMG_0000.jpg"); }));

  dialog = clickActions("IMG_0001.jpg");
  ASSERT_TRUE(dialog);
  EXPECT_NE(dialog->size(), QSize(400, 200));
  EXPECT_TRUE(FindButton(dialog, "Retry")->isEnabled());
  EXPECT_TRUE(dialog->findChildren<QLabel*>().isEmpty());
  FindButton(dialog, "Close")->click();
}

TEST_F(UploadListTest, AFailedEngineCallSaysSoAndReloads) {
  auto& w = connectedWindow();
  w.Show();
  addJobs(1);
  idleEngine();
  reloadAndWait();
  listShown();
  QDialog* dialog = clickActions("IMG_0000.jpg");
  ASSERT_TRUE(dialog);
  // The engine stops while the dialog is open (a connection change took it away).
  ASSERT_FALSE(engine()->Stop(base::Context::Background()));
  // Written by someone else meanwhile: the reload after the failure shows it.
  auto all = jobs();
  all[0].Message = "Uploading";
  save(all[0]);
  FindButton(dialog, "Cancel upload")->click();
  EXPECT_TRUE(statusReads("Could not save this change. Check free space and try again."));
  EXPECT_TRUE(WaitUntil([&] { return detail("IMG_0000.jpg").endsWith("Uploading"); }));
  EXPECT_EQ(jobs()[0].Control, "");
}

TEST_F(UploadListTest, ClearFinishedHidesFinishedJobs) {
  auto& w = connectedWindow();
  w.Show();
  auto all = addJobs(3);
  auto* clear = FindButton(w.window(), "Clear finished");
  ASSERT_TRUE(clear);
  reloadAndWait();
  EXPECT_FALSE(clear->isEnabled());  // nothing can be dismissed yet

  all[0].State = journal::StateComplete;
  all[0].PhotoID = "ph-1";
  all[2].State = journal::StateCancelled;
  save(all[0]);
  save(all[2]);
  reloadAndWait();
  ASSERT_TRUE(clear->isEnabled());

  // A refusing journal: the rows stay and the user is told.
  journalSql(
      "CREATE TRIGGER refuse BEFORE UPDATE ON upload_jobs "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  clear->click();
  EXPECT_FALSE(clear->isEnabled());  // while the dismissal runs
  EXPECT_TRUE(statusReads("Could not clear finished uploads. Try again."));
  ASSERT_TRUE(WaitUntil([&] { return !w.uploads().Loading(); }));
  EXPECT_EQ(list()->model()->rowCount(), 3);
  EXPECT_TRUE(clear->isEnabled());

  journalSql("DROP TRIGGER refuse;");
  clear->click();
  ASSERT_TRUE(WaitUntil([&] { return list()->model()->rowCount() == 1; }));
  EXPECT_EQ(rowOf("IMG_0001.jpg").row(), 0);
  EXPECT_TRUE(WaitUntil([&] { return !clear->isEnabled(); }));
  EXPECT_FALSE(status()->isVisible());
}

TEST_F(UploadListTest, AnEngineThatCannotSaveProgressStopsWithAStatus) {
  auto& w = connectedWindow();
  addJobs(1);
  journalSql(
      "CREATE TRIGGER refuse BEFORE UPDATE ON upload_jobs "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  // The real engine of the account: its first save fails.
  connectWith({}, kNoGallery);
  EXPECT_TRUE(statusReads(
      "Uploads stopped because progress could not be saved. Check free space and reopen the "
      "uploader."));
  // The stop hides no job, but a stopped engine takes no commands: nothing offers one.
  ASSERT_TRUE(WaitUntil([&] { return list()->model()->rowCount() == 1; }));
  EXPECT_FALSE(rowOf("IMG_0000.jpg").data(UploadListModel::ActionsEnabledRole).toBool());
  for (auto* action : w.window()->menuBar()->actions().at(0)->menu()->actions()) {
    if (action->text() == "Pause all" || action->text() == "Resume all") {
      EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
  }
}

TEST_F(UploadListTest, WithoutThreadsTheWindowStillConnectsAndSaysWhyUploadsStopped) {
  connectedWindow();
  addJobs(1);
  {
    // The account's restore fails at once, on the connection it already has; the
    // window's work runs where it was asked for; the engine cannot run at all.
    base::FailThreadStartsForTesting noThreads;
    connectWith({}, kNoGallery);
    EXPECT_TRUE(statusReads(
        "Uploads stopped because the system could not start another task. Close some programs, "
        "then reopen the uploader."));
  }
  ASSERT_TRUE(WaitUntil([&] { return list()->model()->rowCount() == 1; }));
  EXPECT_FALSE(rowOf("IMG_0000.jpg").data(UploadListModel::ActionsEnabledRole).toBool());
}

}  // namespace
}  // namespace brenvale::ui
