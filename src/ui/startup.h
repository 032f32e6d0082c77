// The start-up screen shown while the journal opens, and the minimal error window for
// failures that come before it. The screen opens the journal off the UI thread, and
// when opening fails it explains why and offers to try again or to set the saved
// list aside and start fresh. Quit and an update hand-off wait for a running open or
// reset and close whatever it opened. The owner may destroy the screen once onReady
// or onQuit has returned (not from inside them); destruction waits for a running
// operation.
#pragma once

#include <QApplication>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "journal/store.h"

class QWidget;

namespace brenvale::ui {

class QueueStartup : public QObject {
 public:
  using OpenFn = std::function<base::Result<std::unique_ptr<journal::Store>>()>;
  using ReadyFn = std::function<void(std::unique_ptr<journal::Store>)>;

  // Replaceable operations; empty members get the real ones.
  struct Operations {
    OpenFn open;   // journal::Open of the journal path
    OpenFn reset;  // journal::StartFresh of the journal path
    // Shows the start-fresh confirmation and reports the answer (true = accepted).
    std::function<void(std::function<void(bool)>)> confirm;
    std::function<base::Error()> checkForUpdates;  // platform::CheckForUpdates
  };

  // Builds the screen; shows nothing. onReady receives the open journal on the UI
  // thread; onQuit quits the application.
  static std::unique_ptr<QueueStartup> NewQueueStartup(QApplication& app, std::string journalPath,
                                                       ReadyFn onReady,
                                                       std::function<void()> onQuit,
                                                       Operations operations = {});
  ~QueueStartup() override;

  void Show();
  void Start();
  void StartFresh();
  void Quit();
  void CheckForUpdates();
  void PrepareUpdate(std::function<void()> resume);

  QWidget* window() const;

 private:
  QueueStartup();
  void run(const OpenFn& operation, const QString& message);
  void complete(base::Result<std::unique_ptr<journal::Store>> outcome);
  void confirmed(bool accepted);
  void handOffUpdate();
  void disableAll();
  void callQuit();

  struct State;
  std::unique_ptr<State> s_;
};

// The error window for a launch that cannot get as far as opening the journal: the
// message and a "Quit" button; the button and the close button quit app. Shown and
// focused; the caller runs the event loop.
std::unique_ptr<QWidget> ShowStartupError(QApplication& app, const QString& message);

}  // namespace brenvale::ui
