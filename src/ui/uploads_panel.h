// The uploads panel: the count line with the overall progress under it, the list of the
// account's uploads (or the empty text in its place), "Clear finished", each row's
// actions and the finished notice. The list follows the account's engine: loads run
// one at a time in the background and a burst of changes costs one more load.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/account.h"
#include "account/snapshot.h"
#include "base/context.h"
#include "base/result.h"
#include "journal/listed_job.h"
#include "journal/store.h"
#include "ui/window_services.h"

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QWidget;

namespace brenvale::desktop {
class FinishedNotifier;
}  // namespace brenvale::desktop

namespace brenvale::ui {

class UploadListModel;
using account::BatchProgress;

class UploadsPanel : public QObject {
 public:
  // What the panel uses of the window besides its services.
  struct Host {
    // A list load was applied or "Clear finished" changed: the window's controls follow.
    std::function<void()> changed;
    // The overall progress line ("" when there is none), for the tray's tooltip.
    std::function<void(const QString&)> progress;
    // The account that counts the batch of uploads in progress from each list loaded.
    std::function<std::shared_ptr<account::Account>()> account;
    std::function<bool()> notifyWhenFinished;
    std::function<void()> showWindow;  // a click on the finished notice
  };
  // The list's journal read; tests hold a load open with their own.
  using ListRead = std::function<base::Result<std::vector<journal::ListedJob>>(
      const base::Context&, const std::string& account, const std::string& origin)>;

  // The count and progress lines and the list are made in parent, "Clear finished" in
  // buttonParent.
  UploadsPanel(WindowServices window, Host host, QWidget* parent, QWidget* buttonParent);
  ~UploadsPanel() override;

  // Made once, for the window to place: the count and progress lines, the list with the
  // empty text in its place, and the "Clear finished" button.
  QWidget* header() const { return header_; }
  QWidget* centre() const { return centre_; }
  QPushButton* clearFinishedButton() const { return clearFinished_; }

  // Shows the uploads of the account as now; another account, origin or engine reads
  // the list again.
  void Show(const account::Snapshot& now);
  void SetEmptyText(const QString& text);
  // Adding photos changes how rows paint.
  void RepaintRows();
  // Reads the list again (coalesced while a load runs).
  void Reload();

  // As the last applied load found them.
  bool EngineRunning() const;
  const journal::PauseAllState& PausedAll() const { return pausedAll_; }
  int64_t Pausable() const { return pausable_; }

  desktop::FinishedNotifier* notifier() const { return notifier_.get(); }
  // Sends finished notices over the D-Bus at address instead of the session bus.
  void UseNotificationBus(const std::string& address);

  // ---- Seen by tests ----
  QListView* list() const { return list_; }
  bool Loading() const { return listLoading_; }
  void UseListRead(ListRead read) { read_ = std::move(read); }
  const ListRead& CurrentListRead() const { return read_; }

 private:
  // Whose list a load reads: a load made for another account, origin or engine than the
  // current ones is not applied, and the batch meter starts again.
  using ListOwner = account::Account::UploadsOwner;
  ListOwner owner() const;

  void build(QWidget* parent, QWidget* buttonParent);
  void startLoad();
  void applyJobs(std::vector<journal::ListedJob> jobs, journal::PauseAllState pausedAll);
  void applyProgress(const BatchProgress& progress);
  void dismissFinished();
  void updateClearFinished();
  // The count and progress lines take no room while all of them are hidden.
  void updateHeader();
  void uploadActions(const journal::ListedJob& job);
  // Asks before a damaged record is removed; answer gets true when the user agrees.
  void confirmRemoveDamaged(std::function<void(bool)> answer);

  WindowServices window_;
  Host host_;
  account::Snapshot now_;
  ListRead read_;

  bool clearingFinished_ = false;
  int64_t finishedCount_ = 0;
  int64_t reloadGeneration_ = 0;
  bool listLoading_ = false;  // a list load runs; further reloads wait for it
  bool reloadPending_ = false;
  journal::PauseAllState pausedAll_;
  int64_t pausable_ = 0;
  // Touched only by the list loads, one after another.
  ListOwner shownOwner_;  // whose rows the list shows
  std::shared_ptr<desktop::FinishedNotifier> notifier_;

  QWidget* header_ = nullptr;
  QWidget* centre_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QLabel* empty_ = nullptr;
  QListView* list_ = nullptr;
  UploadListModel* model_ = nullptr;
  QPushButton* clearFinished_ = nullptr;
};

}  // namespace brenvale::ui
