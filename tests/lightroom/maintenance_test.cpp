// The bridge's background work and its shutdown: maintenance passes on the timer and on
// journal changes, and closing while requests are in flight.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>

#include "base/signal.h"
#include "bridge_fixture.h"
#include "journal/lightroom_records.h"

namespace brenvale::lightroom::testing {
namespace {

// A manual clock that logs who asks it what: each reconciliation reads the time once,
// and the maintenance task sleeps after every pass. So "a time read after X, then a
// sleep" means a whole pass ran after X.
class PassClock : public base::Clock {
 public:
  base::Time Now() const override {
    std::lock_guard lock(mu_);
    log_.push_back('n');
    changed_.notify_all();
    return manual.Now();
  }
  base::Error Sleep(const base::Context& ctx, base::Duration d, const base::Signal* wake) override {
    {
      std::lock_guard lock(mu_);
      log_.push_back('s');
      changed_.notify_all();
    }
    return manual.Sleep(ctx, d, wake);
  }
  size_t Mark() const {
    std::lock_guard lock(mu_);
    return log_.size();
  }
  // Waits for a pass that began after mark; returns the mark just past its start.
  size_t WaitForPassAfter(size_t mark) const {
    std::unique_lock lock(mu_);
    size_t now = std::string::npos;
    changed_.wait(lock, [&] {
      now = log_.find('n', mark);
      return now != std::string::npos && log_.find('s', now) != std::string::npos;
    });
    return now + 1;
  }
  // Moves time on once the bridge's maintenance task and the journal's are both waiting
  // on the clock, and waits for the bridge's pass that follows.
  void AdvanceAndWaitForPass(base::Duration d) {
    manual.WaitForSleepers(2);
    size_t mark = Mark();
    manual.Advance(d);
    WaitForPassAfter(mark);
  }

  base::ManualClock manual;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  mutable std::string log_;
};

class MaintenanceTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    store->Close();
    journal::OpenOptions open;
    open.clock = &clock.manual;
    auto reopened = journal::Open(base::Context::Background(), dataDir + "/queue.sqlite", open);
    ASSERT_TRUE(reopened.ok());
    store = std::move(*reopened);
    options.Clock = &clock;
    Start();
    client = std::make_unique<PluginClient>(dataDir);
    ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  }
  journal::LightroomExport exportRecord(const std::string& id) {
    auto e = store->LightroomExport(base::Context::Background(), id, window.session.AccountID,
                                    window.session.Origin);
    EXPECT_TRUE(e.ok());
    return e.ok() ? *e : journal::LightroomExport{};
  }

  PassClock clock;
  std::unique_ptr<PluginClient> client;
};

TEST_F(MaintenanceTest, ReservationsExpireOnTheTimerWithoutAnyRequest) {
  Reply reserved = client->Post("/v1/lightroom/runs/run-1/reserve", ExportBody("1"));
  ASSERT_EQ(reserved.status, 200);
  const std::string id = reserved.body["jobId"];
  EXPECT_EQ(exportRecord(id).Budget, journal::MaxBytes);

  clock.AdvanceAndWaitForPass(std::chrono::hours(23));
  clock.AdvanceAndWaitForPass(std::chrono::minutes(59));
  EXPECT_EQ(exportRecord(id).State, "reserved");
  clock.AdvanceAndWaitForPass(std::chrono::minutes(2));
  journal::LightroomExport expired = exportRecord(id);
  EXPECT_EQ(expired.State, "expired");
  EXPECT_EQ(expired.Budget, 0);
  EXPECT_EQ(client->Get("/v1/lightroom/runs/run-1").body["jobs"][0]["state"], "expired");
  // An expired reservation of the same revision comes back under the same id.
  EXPECT_EQ(client->Post("/v1/lightroom/runs/run-1/reserve", ExportBody("1")).body["jobId"], id);
}

TEST_F(MaintenanceTest, AFinishedUploadFreesItsSpoolFileOnTheJournalChange) {
  Reply reserved = client->Post("/v1/lightroom/runs/run-1/reserve", ExportBody("1"));
  const std::string id = reserved.body["jobId"];
  ASSERT_EQ(
      client->Post("/v1/lightroom/jobs/" + id + "/accept", {{"path", WriteExport("a.jpg")}}).status,
      200);
  const std::string file = dataDir + "/lightroom-spool/" + id + ".jpg";
  ASSERT_EQ(::access(file.c_str(), F_OK), 0);

  // A pass already under way may have read the job before it finished; the change
  // brings another one.
  size_t mark = clock.Mark();
  FinishJob(id, journal::StateComplete, "photo-1");
  while (::access(file.c_str(), F_OK) == 0 || exportRecord(id).Budget != 0) {
    mark = clock.WaitForPassAfter(mark);
  }
  EXPECT_EQ(exportRecord(id).State, "accepted");
}

class ShutdownTest : public BridgeTest {};

TEST_F(ShutdownTest, ClosingCancelsRequestsInFlight) {
  std::promise<void> entered;
  options.ValidateDestination = [&entered](const base::Context& ctx, const Session&,
                                           const std::string&, const std::string&) {
    entered.set_value();
    // Stands for a slow service call that honours its context.
    base::Signal never;
    return never.Wait(ctx);
  };
  Start();
  PluginClient client = Client();
  auto answer = std::async(std::launch::async,
                           [&] { return client.Post("/v1/lightroom/runs", RunBody("run-1")); });
  entered.get_future().wait();
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), std::chrono::seconds(30));
  EXPECT_FALSE(bridge->Close(ctx));
  cancel();
  // The cancelled check counts as a failed one; the request got its answer before the
  // server went away.
  EXPECT_EQ(answer.get().status, 403);
  EXPECT_NE(::access((dataDir + "/lightroom.json").c_str(), F_OK), 0);
  bridge.reset();
}

TEST_F(ShutdownTest, AStalledRequestIsCutOffWhenTheTimeAllowedRunsOut) {
  // The session is consulted once the request is being served.
  std::promise<void> admitted;
  auto session = options.Session;
  options.Session = [&admitted, session](const base::Context& ctx) {
    admitted.set_value();
    return session(ctx);
  };
  Start();
  PluginClient client = Client();
  // Headers and half a body, then nothing: the request stays in flight.
  const std::string head =
      "POST /v1/lightroom/runs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(client.port) +
      "\r\nAuthorization: Bearer " + client.token +
      "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"ru";
  auto stalled = std::async(std::launch::async, [&] {
    // RawExchange closes its writing side; keep the connection open instead.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(client.port));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    char buf[512];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    ::close(fd);
  });
  admitted.get_future().wait();

  auto [ctx, cancel] =
      base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(200));
  base::Error first = bridge->Close(ctx);
  cancel();
  EXPECT_TRUE(base::Is(first, base::DeadlineExceeded)) << first.Message();
  EXPECT_EQ(bridge->Close(base::Context::Background()), first);
  stalled.get();  // the forced close ended the connection
  bridge.reset();
}

}  // namespace
}  // namespace brenvale::lightroom::testing
