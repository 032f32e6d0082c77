// A window over a real journal whose account is connected through a scripted service
// with a chosen gallery, and folders of real JPEG files to add.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/account.h"
#include "queue/engine.h"
#include "support/jpeg.h"
#include "ui/scripted_service.h"
#include "ui/ui_fixture.h"
#include "ui/uploads_panel.h"
#include "ui/window_fixture.h"

namespace brenvale::testing {

// Drags urls onto target and drops them there, as a file manager would.
inline void DropOn(QWidget* target, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

class UploadFixture : public WindowFixture {
 protected:
  static constexpr char kAccount[] = "acct-1";

  // A window whose choosers answer with the next scripted result and note where they
  // opened.
  ui::Window& makeWindow() {
    auto ops = fakeOperations(true);
    ops.choosePhotos = [this](QWidget*, const std::string& startIn) {
      openedIn_.push_back(startIn);
      return photoChoice_;
    };
    ops.chooseFolder = [this](QWidget*, const std::string& startIn) {
      openedIn_.push_back(startIn);
      return folderChoice_;
    };
    window_ = ui::Window::New(*qApp, *store_, ops);
    return *window_;
  }

  // makeWindow, connected as kAccount with the gallery "Weddings" chosen; its account
  // starts no engine, so added photos stay as the intake wrote them.
  ui::Window& connectedWindow() {
    makeWindow();
    connectWith(NoEngine());
    return *window_;
  }

  // Connects the window through a new account that restores the scripted service's
  // saved token and starts its engines with starter, then chooses "Weddings" in it
  // unless told not to.
  enum Gallery { kWeddings, kNoGallery };
  void connectWith(account::Account::EngineStarter starter, Gallery gallery = kWeddings) {
    ScriptedService& s = service();
    if (!connection_) {
      connection_ = connection(s.origin());
      ASSERT_FALSE(connection_->Credentials->Save(base::Context::Background(), s.origin(),
                                                  ScriptedService::Token()));
    }
    window_->UseAccount(
        std::make_shared<account::Account>(*store_, connection_, keeping(std::move(starter))));
    window_->Account().Restore();
    ASSERT_TRUE(WaitUntil([&] {
      return window_->Account().Now().Ready() && window_->destination().Gallery.empty() &&
             connectButtonHidden();
    })) << "the account did not connect";
    if (gallery == kNoGallery) return;
    ASSERT_TRUE(window_->Account().ChooseGallery("gal-1", "Weddings"));
    // Chosen once its scenes are listed.
    ASSERT_TRUE(WaitUntil(
        [&] { return window_->destination().Gallery == "gal-1" && sceneSelect()->isEnabled(); }));
  }
  bool connectButtonHidden() const {
    return !window_->window()->findChild<QPushButton*>("connect")->isVisibleTo(window_->window());
  }
  QComboBox* sceneSelect() const { return window_->window()->findChild<QComboBox*>(); }

  // Engines for connectWith: none; and a real one that serves account instead of the
  // connected one, so the rows stay as the test made them and still offer actions.
  static account::Account::EngineStarter NoEngine() {
    return [](const base::Context&, journal::Store&, api::Remote&, const std::string&,
              const std::string&, const std::string&,
              queue::Engine::Changed) -> std::unique_ptr<queue::Engine> { return nullptr; };
  }
  static account::Account::EngineStarter EngineOf(const std::string& account) {
    return [account](const base::Context& ctx, journal::Store& store, api::Remote& remote,
                     const std::string&, const std::string& origin, const std::string& token,
                     queue::Engine::Changed changed) {
      return queue::Engine::Start(ctx, store, remote, account, origin, token, std::move(changed));
    };
  }
  // The engine of the connected account, as connectWith's starter started it last.
  std::shared_ptr<queue::Engine> engine() const {
    std::lock_guard lock(engineMu_);
    return window_->Account().Now().engine ? engine_.lock() : nullptr;
  }
  // starter (queue::Engine::Start when empty), keeping what it started for engine().
  account::Account::EngineStarter keeping(account::Account::EngineStarter starter) {
    return [this, starter = std::move(starter)](
               const base::Context& ctx, journal::Store& store, api::Remote& remote,
               const std::string& account, const std::string& origin, const std::string& token,
               queue::Engine::Changed changed) -> std::shared_ptr<queue::Engine> {
      std::shared_ptr<queue::Engine> engine =
          starter ? starter(ctx, store, remote, account, origin, token, std::move(changed))
                  : queue::Engine::Start(ctx, store, remote, account, origin, token,
                                         std::move(changed));
      std::lock_guard lock(engineMu_);
      engine_ = engine;
      return engine;
    };
  }

  // The service the fixture's account connects to: it confirms the saved token for
  // "Ana" and lists the gallery "Weddings" without scenes.
  ScriptedService& service() {
    if (!service_) {
      service_ = std::make_unique<ScriptedService>();
      service_->Pages({{"", PageJson({GalleryJson("gal-1", "Weddings")})}});
      service_->beforeStop = [this] { window_.reset(); };
    }
    return *service_;
  }

  // makeWindow with a connection that shares paired's client and saved credentials,
  // started as at a program start: it restores the connection and starts its engine.
  ui::Window& restoringWindow(const std::shared_ptr<api::Connection>& paired) {
    connection_ = std::make_shared<api::Connection>(paired->Client, paired->Credentials);
    makeWindow();
    window_->ConfigureConnection(connection_);
    window_->Start();
    EXPECT_TRUE(WaitUntil([&] { return window_->Account().Now().engine != 0; }, 30000))
        << "the restored window started no engine";
    return *window_;
  }

  // Chooses the gallery and scene in the connected account, as the picker and the scene
  // select would, and waits until the window shows them.
  void chooseInAccount(const std::string& gallery, const std::string& name,
                       const std::string& scene, const std::string& sceneName) {
    ASSERT_TRUE(window_->Account().ChooseGallery(gallery, name));
    ASSERT_TRUE(window_->Account().ChooseScene(scene, sceneName));
    ASSERT_TRUE(WaitUntil([&] { return window_->destination().Scene == scene; }));
  }

  // A folder of count small JPEGs named IMG_0000.jpg, IMG_0001.jpg, …
  std::string photoFolder(const std::string& name, int count) {
    const std::string folder = dir_ / name;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "IMG_%04d.jpg", i);
      dir_.WriteFile(name + "/" + file, EncodeJpeg(8, 8, static_cast<uint32_t>(i)));
    }
    return folder;
  }

  std::vector<journal::Job> jobs() {
    auto all = store_->Uploads(base::Context::Background(), kAccount, origin());
    EXPECT_TRUE(all.ok());
    return all.ok() ? *all : std::vector<journal::Job>{};
  }
  std::string origin() const { return connection_ ? connection_->Client->Origin() : ""; }

  // Runs sql on a second connection to the journal file, as another program would.
  void journalSql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "queue.sqlite").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // Another program's write transaction on the journal: writes wait until it ends.
  class JournalHold {
   public:
    explicit JournalHold(const std::string& path) {
      EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~JournalHold() { Release(); }
    void Release() {
      if (!db_) return;
      EXPECT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db_);
      db_ = nullptr;
    }

   private:
    sqlite3* db_ = nullptr;
  };
  std::unique_ptr<JournalHold> holdJournal() {
    return std::make_unique<JournalHold>(dir_ / "queue.sqlite");
  }

  QString statusText() const {
    return status()->isVisibleTo(window_->window()) ? status()->text() : "";
  }
  bool statusReads(const QString& text) {
    return WaitUntil([&] { return statusText() == text; });
  }
  QListView* list() const { return window_->uploads().list(); }

  std::unique_ptr<ScriptedService> service_;
  std::shared_ptr<api::Connection> connection_;
  mutable std::mutex engineMu_;
  std::weak_ptr<queue::Engine> engine_;  // guarded by engineMu_
  base::Result<std::vector<std::string>> photoChoice_ = std::vector<std::string>();
  base::Result<std::string> folderChoice_ = std::string();
  std::vector<std::string> openedIn_;  // where each chooser opened
};

}  // namespace brenvale::testing
