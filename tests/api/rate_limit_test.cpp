// The shared upload budget: what it hands out and when, a burst held to a quarter of a
// second, changes of the limit, and real part uploads that share it, wait for it
// without timing out, and follow a change at once.
#include "api/rate_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "api/client.h"
#include "base/signal.h"
#include "test_server.h"

namespace brenvale::api {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(RateLimitTest, HandsOutTheRateInSharesAndSaysHowLongToWait) {
  base::ManualClock clock;
  RateLimit limit(clock);
  EXPECT_EQ(limit.Take(65536).bytes, 65536u) << "no limit";

  limit.SetBytesPerSecond(1'000'000);
  RateLimit::Grant none = limit.Take(65536);
  EXPECT_EQ(none.bytes, 0u);
  EXPECT_EQ(none.wait, std::chrono::nanoseconds(16'384'000)) << "one share at 1 MB/s";

  clock.Advance(100ms);  // 100,000 bytes
  EXPECT_EQ(limit.Take(65536).bytes, 65536u);
  EXPECT_EQ(limit.Take(65536).bytes, 34464u);
  EXPECT_EQ(limit.Take(65536).bytes, 0u);

  clock.Advance(10s);  // a long pause leaves only a quarter second's burst
  EXPECT_EQ(limit.Take(1'000'000).bytes, 250'000u);

  // Two takers together get the rate, whatever their share sizes.
  limit.SetBytesPerSecond(4'000'000);
  size_t taken = 0;
  const base::Time end = base::Time::FromUnixNanos(clock.Now().UnixNanos() + 10'000'000'000);
  for (int turn = 0; clock.Now().UnixNanos() < end.UnixNanos(); ++turn) {
    RateLimit::Grant grant = limit.Take(turn % 2 ? 65536 : 20000);
    taken += grant.bytes;
    if (grant.bytes == 0) clock.Advance(grant.wait);
  }
  EXPECT_GE(taken, 40'000'000u - RateLimit::kMinGrant);
  EXPECT_LE(taken, 40'000'000u + 1'000'000u);

  limit.SetBytesPerSecond(0);
  EXPECT_EQ(limit.Take(10'000'000).bytes, 10'000'000u) << "lifted";
}

// Zeros, counted; fires reached once count bytes were read.
class Zeros : public Reader {
 public:
  explicit Zeros(size_t signalAt = 0) : signalAt_(signalAt) {}
  base::Result<size_t> Read(std::span<char> buf) override {
    std::fill(buf.begin(), buf.end(), '\0');
    read_ += buf.size();
    if (signalAt_ && read_ >= signalAt_ && !reached.Fired()) reached.Fire();
    return buf.size();
  }
  base::Signal reached;

 private:
  size_t signalAt_;
  size_t read_ = 0;
};

class LimitedPartsTest : public ::testing::Test {
 protected:
  LimitedPartsTest() {
    server.Route("PUT", "/bucket/.*",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  }
  std::shared_ptr<Client> client(std::chrono::milliseconds partTimeout = 120s) {
    ClientOptions options;
    options.Release = false;
    options.PartTimeout = partTimeout;
    options.UploadLimit = limit;
    return *Client::New(server.origin(), options);
  }
  SignedPart part(int64_t bytes) {
    return SignedPart{server.origin() + "/bucket/photo?sig=a", {}, 1, bytes};
  }
  static double since(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
  }

  testing::TestServer server;
  std::shared_ptr<RateLimit> limit = std::make_shared<RateLimit>();
};

TEST_F(LimitedPartsTest, TwoUploadsShareOneLimitAndItsWaitsDoNotCountAsTimeOut) {
  // 8 MB at 4 MB/s from an empty budget: 2 s. Each part alone would take longer than
  // its time-out of one second if the waits counted.
  limit->SetBytesPerSecond(4'000'000);
  auto c = client(1s);
  const Steady::time_point start = Steady::now();
  auto upload = [&] {
    Zeros zeros;
    return c->PutPart(base::Context::Background(), part(4'000'000), zeros);
  };
  auto first = std::async(std::launch::async, upload);
  auto second = std::async(std::launch::async, upload);
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(second.get());
  const double took = since(start);
  EXPECT_GE(took, 2.0 * 0.9);
  EXPECT_LE(took, 2.0 * 1.1);
}

TEST_F(LimitedPartsTest, AChangeOfTheLimitTakesEffectWithinTwoSecondsWithoutFailingTheUpload) {
  limit->SetBytesPerSecond(500'000);
  auto c = client();
  Zeros zeros(1'000'000);
  const Steady::time_point start = Steady::now();
  auto upload = std::async(std::launch::async, [&] {
    return c->PutPart(base::Context::Background(), part(8'000'000), zeros);
  });
  ASSERT_FALSE(zeros.reached.Wait(base::Context::Background()));
  EXPECT_GE(since(start), 1.8) << "1 MB at 0.5 MB/s";
  const Steady::time_point changed = Steady::now();
  limit->SetBytesPerSecond(20'000'000);
  EXPECT_FALSE(upload.get()) << "the upload went on";
  EXPECT_LT(since(changed), 2.0) << "7 MB more at 0.5 MB/s would take 14 s";
}

}  // namespace
}  // namespace brenvale::api
