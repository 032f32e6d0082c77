// An account over a real journal in a temporary folder and credentials in memory,
// with a wait on its change notifications.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "account/account.h"
#include "api/fakes.h"
#include "journal/store.h"
#include "support/temp_dir.h"

namespace brenvale::testing {

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = journal::Open(base::Context::Background(), dir_ / "queue.sqlite");
    ASSERT_TRUE(opened.ok()) << opened.error().Message();
    store_ = std::move(*opened);
  }
  void TearDown() override { drop(); }
  // Ends the account (it shuts down with its last owner) and its connection, so that
  // no kept-alive connection holds a test server's end.
  void drop() {
    if (account_) account_->Unwatch(watch_);
    account_.reset();
    connection_.reset();
  }

  // An account over a connection to origin; token, when given, is the saved one. The
  // credentials are kept in memory, in credentials when given.
  account::Account& make(const std::string& origin, const std::string& token = "",
                         account::Account::EngineStarter starter = {},
                         std::shared_ptr<api::testing::MemoryCredentials> credentials = nullptr) {
    auto client = api::Client::New(origin);
    EXPECT_TRUE(client.ok());
    credentials_ =
        credentials ? std::move(credentials) : std::make_shared<api::testing::MemoryCredentials>();
    if (!token.empty()) (void)credentials_->Save(base::Context::Background(), origin, token);
    connection_ = std::make_shared<api::Connection>(*client, credentials_);
    account_ = std::make_shared<account::Account>(*store_, connection_, std::move(starter));
    watch_ = account_->Watch([this] {
      std::lock_guard lock(mu_);
      ++changes_;
      changed_.notify_all();
    });
    return *account_;
  }

  // Waits for a change after which holds(Now()) is true; false after the deadline.
  bool Until(const std::function<bool(const account::Snapshot&)>& holds,
             std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return holds(account_->Now()); });
  }
  bool UntilState(account::State state) {
    return Until([state](const account::Snapshot& s) { return s.state == state; });
  }

  bool saved(const std::string& origin) { return credentials_->Has(origin); }

  TempDir dir_;
  std::unique_ptr<journal::Store> store_;
  std::shared_ptr<api::testing::MemoryCredentials> credentials_;
  std::shared_ptr<api::Connection> connection_;
  std::shared_ptr<account::Account> account_;
  int64_t watch_ = 0;
  std::mutex mu_;
  std::condition_variable changed_;
  int changes_ = 0;
};

}  // namespace brenvale::testing
