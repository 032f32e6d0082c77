// The window passes a network that came back, or a machine that woke, on to its
// upload engine: an upload waiting out a long back-off starts at once and finishes
// against the development service.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMainWindow>
#include <chrono>
#include <filesystem>

#include "e2e/devservice_process.h"
#include "source/scan.h"
#include "ui/private_bus.h"
#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::WaitUntil;

// The parameter picks which of two bus signals ends the wait; all that comes before it is the same
// for both. The test pairs with a local service, scans one JPEG into the journal and rewrites its
// row by SQL to a retry an hour ahead, all before the window exists, so the engine first meets the
// job already waiting. The window is then pointed at the test's bus, given its connection and
// started, and the job is read back from the journal until it is complete.
enum class Wake { NetworkBack, SleepEnded };

class WakeWindowTest : public UploadFixture, public ::testing::WithParamInterface<Wake> {};

TEST_P(WakeWindowTest, AnUploadWaitingAnHourStartsAtOnce) {
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  auto logind = QDBusConnection::connectToBus(bus.address(), "fake-logind");
  // A shared_ptr made from null and a deleter still runs the deleter at the end of the scope, so
  // the named connection is dropped even when an ASSERT returns early. Declared after the bus, it
  // runs before the bus goes.
  const std::shared_ptr<void> disconnect(
      nullptr, [](void*) { QDBusConnection::disconnectFromBus("fake-logind"); });
  ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
  auto manager = QDBusConnection::connectToBus(bus.address(), "fake-nm");
  const std::shared_ptr<void> disconnectManager(
      nullptr, [](void*) { QDBusConnection::disconnectFromBus("fake-nm"); });
  ASSERT_TRUE(manager.registerService("org.freedesktop.NetworkManager"));

  e2e::DevServiceProcess service({"--auto-approve", "--poll-interval", "1"});
  ASSERT_FALSE(service.origin().empty());
  auto paired = connection(service.origin());
  ASSERT_FALSE(
      paired->Pair(base::Context::Background(), [](const api::Pairing&) { return base::Error(); }));
  connection_ = std::make_shared<api::Connection>(paired->Client, paired->Credentials);
  const std::string account = paired->Current.AccountID;
  ASSERT_FALSE(account.empty());

  // One photo whose last attempt failed and whose next is an hour away, as the engine
  // leaves a job after a failure (the real back-off is at most 32 seconds; an hour
  // leaves no doubt about what started it).
  std::filesystem::create_directories(dir_ / "shoot");
  dir_.WriteFile("shoot/DSC_0001.jpg", testing::MakeJpeg(300'000, 7));
  std::vector<journal::Candidate> candidates;
  auto scanned =
      source::Scan(base::Context::Background(), {dir_ / "shoot"}, [&](journal::Candidate c) {
        candidates.push_back(std::move(c));
        return base::Error();
      });
  ASSERT_FALSE(scanned.second);
  ASSERT_EQ(candidates.size(), 1u);
  auto accepted = store_->AcceptUploads(base::Context::Background(), candidates,
                                        {"gal-0002", "sec-0002-1", "Quarry Open Day 2022 / Part 1"},
                                        account, service.origin());
  ASSERT_TRUE(accepted.ok()) << accepted.error().Message();
  // Milliseconds since the epoch, with the hour added before the cast: at 1,700,000,000,000 this
  // gives 1,700,003,600,000.
  const auto hourAhead =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(1))
          .count();
  // The state stands both in its own column and inside the JSON payload, so both are set to keep
  // them in agreement. There is no WHERE because the journal holds just this one job.
  journalSql(
      "UPDATE upload_jobs SET state='retrying', payload=json_set(payload,'$.State','retrying',"
      "'$.Message','Connection problem. Retrying…'), ready_at=" +
      std::to_string(hourAhead));
  // Reads the journal afresh at each call, so the waits below see what the engine has written
  // since. With no job to return it gives an empty one, so front() is not called on an empty list.
  auto job = [&] {
    auto all = store_->Uploads(base::Context::Background(), account, service.origin());
    EXPECT_TRUE(all.ok() && all->size() == 1);
    return all.ok() && !all->empty() ? all->front() : journal::Job{};
  };
  ASSERT_EQ(job().State, journal::StateRetrying);

  auto& w = makeWindow();
  w.WatchWakingOnBus(bus.address().toStdString());
  w.ConfigureConnection(connection_);
  w.Start();
  // The signal must not be sent before there is an engine to pass it on to.
  ASSERT_TRUE(WaitUntil([&] { return w.Account().Now().engine != 0; }, 30000));
  // The engine has the job in view and leaves it waiting.
  ASSERT_TRUE(WaitUntil([&] { return list()->model()->rowCount() == 1; }));
  EXPECT_EQ(job().State, journal::StateRetrying);

  if (GetParam() == Wake::NetworkBack) {
    auto back = QDBusMessage::createSignal("/org/freedesktop/NetworkManager",
                                           "org.freedesktop.NetworkManager", "StateChanged");
    back << uint{70};  // connected to the internet
    ASSERT_TRUE(manager.send(back));
  } else {
    auto woke = QDBusMessage::createSignal("/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "PrepareForSleep");
    // The argument tells whether sleep is starting, so false means that it has ended.
    woke << false;
    ASSERT_TRUE(logind.send(woke));
  }
  // The limit is far below the hour, so the back-off running out cannot satisfy this wait.
  ASSERT_TRUE(WaitUntil([&] { return job().State != journal::StateRetrying; }, 10000))
      << "the upload still waits for its back-off";
  ASSERT_TRUE(WaitUntil([&] { return job().State == journal::StateComplete; }, 60000))
      << job().State << ": " << job().Message;
  EXPECT_FALSE(job().PhotoID.empty());

  // The service and the bus are locals and end with this function, before TearDown, so the window
  // that uses them is destroyed first.
  window_.reset();
}

INSTANTIATE_TEST_SUITE_P(Window, WakeWindowTest,
                         ::testing::Values(Wake::NetworkBack, Wake::SleepEnded),
                         [](const ::testing::TestParamInfo<Wake>& info) {
                           // Becomes the last part of the test's name, as in
                           // Window/WakeWindowTest.AnUploadWaitingAnHourStartsAtOnce/NetworkBack.
                           return info.param == Wake::NetworkBack ? "NetworkBack" : "SleepEnded";
                         });

}  // namespace
}  // namespace brenvale::ui
