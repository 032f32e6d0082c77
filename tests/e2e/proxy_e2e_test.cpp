// The service client behind the desktop's proxy (Debian's tinyproxy): uploads through it
// arrive whole, loopback services are reached directly, a PAC file whose server never
// answers holds an upload only for the resolver's patience, and a proxy that refuses or
// wants a sign-in is told apart from other failures and retried.
#include <fcntl.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "api/client.h"
#include "api/errors.h"
#include "api/proxy_resolver.h"
#include "base/context.h"
#include "base/sha256.h"
#include "e2e/devservice_process.h"
#include "e2e/proxy_process.h"
#include "e2e/range_reader.h"
#include "e2e/service_http.h"
#include "journal/job.h"
#include "platform/desktop_proxy.h"
#include "queue/classify.h"
#include "queue/messages.h"
#include "support/jpeg.h"
#include "support/loopback_port.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brenvale::e2e {
namespace {

using brenvale::testing::ScopedEnv;
using brenvale::testing::TempDir;

constexpr int64_t kPartSize = 8'388'608;

std::shared_ptr<api::Client> clientFor(const std::string& origin,
                                       std::shared_ptr<api::ProxyResolver> proxies) {
  api::ClientOptions options;
  options.Proxies = std::move(proxies);
  auto client = api::Client::New(origin, options);
  EXPECT_TRUE(client.ok());
  return client.ok() ? *client : nullptr;
}

// A resolver that also proxies this machine's addresses, where the test's service runs.
std::shared_ptr<api::ProxyResolver> proxyingLoopback() {
  api::ProxyResolver::Options options;
  options.proxyLoopback = true;
  return std::make_shared<api::ProxyResolver>(options, platform::DesktopProxiesFor);
}

journal::Job jobFor(const std::string& path, const std::string& photo, const std::string& origin,
                    const std::string& id) {
  journal::Job job;
  job.ID = id;
  job.Account = "acct-1001";
  job.Origin = origin;
  job.Candidate.Path = path;
  job.Candidate.Filename = "IMG_0001.jpg";
  job.Candidate.Bytes = static_cast<int64_t>(photo.size());
  job.Destination.GalleryID = "gal-0002";
  job.SHA256 = base::Sha256Hex(photo).value();
  return job;
}

// Uploads the photo at path in parts and returns the upload's id ("" after a failure,
// which the test is told of). Like the engine, it sends a failed part once more; resent
// counts the parts that needed it.
std::string upload(api::Client& client, const std::string& token, const journal::Job& job,
                   int* resent = nullptr) {
  const base::Context& ctx = base::Context::Background();
  auto created = client.CreateUpload(ctx, token, job);
  EXPECT_TRUE(created.ok()) << created.error().Message();
  if (!created.ok()) return "";
  int fd = open(job.Candidate.Path.c_str(), O_RDONLY | O_CLOEXEC);
  const int64_t parts = (job.Candidate.Bytes + kPartSize - 1) / kPartSize;
  for (int64_t n = 1; n <= parts; ++n) {
    auto part = client.SignPart(ctx, token, created->UploadID, n);
    EXPECT_TRUE(part.ok()) << part.error().Message();
    if (!part.ok()) break;
    RangeReader reader(fd, (n - 1) * kPartSize, part->Bytes);
    base::Error put = client.PutPart(ctx, *part, reader);
    if (put && resent) {
      // tinyproxy now and then drops a connection before reading the request on it
      // (about one run in seven under load): the engine would retry the part.
      ++*resent;
      RangeReader again(fd, (n - 1) * kPartSize, part->Bytes);
      put = client.PutPart(ctx, *part, again);
    }
    EXPECT_FALSE(put) << "part " << n << ": " << put.Message();
  }
  close(fd);
  auto done = client.CompleteUpload(ctx, token, created->UploadID);
  EXPECT_TRUE(done.ok() && done->Status == "complete");
  return created->UploadID;
}

// The development service with a paired account, for each test.
class UploaderThroughAProxy : public ::testing::Test {
 protected:
  DevServiceProcess svc_{{"--auto-approve"}};
  ServiceHttp http_{svc_.origin()};
  const std::string token_ = http_.PairAutoApproved();
};

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(UploaderThroughAProxy, TheVariableAndAPacFileCarryUploadsWhole) {
  ProxyProcess proxy;
  ASSERT_NE(proxy.port(), 0);
  TempDir dir;
  const std::string pac = dir.WriteFile(
      "proxy.pac", "function FindProxyForURL(url, host) {\n  return \"PROXY 127.0.0.1:" +
                       std::to_string(proxy.port()) + "\";\n}\n");

  struct Case {
    const char* name;
    std::string http_proxy;
  };
  const Case cases[] = {{"variable", proxy.url()}, {"PAC file", "pac+file://" + pac}};
  int seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("http_proxy", c.http_proxy);
    auto proxies = proxyingLoopback();
    EXPECT_EQ(proxies->Describe(base::Context::Background(), svc_.origin()), proxy.url());
    auto client = clientFor(svc_.origin(), proxies);
    ASSERT_TRUE(client);

    const std::string before = proxy.Requests();
    const std::string photo = brenvale::testing::MakeJpeg(9'000'000, ++seed);
    const std::string path = dir.WriteFile("IMG_" + std::to_string(seed) + ".jpg", photo);
    int resent = 0;
    const std::string id = upload(
        *client, token_,
        jobFor(path, photo, svc_.origin(), std::string(31, 'a') + char('0' + seed)), &resent);
    EXPECT_LE(resent, 1) << "a proxy path that fails every time is not a dropped connection";
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(http_.Get("/dev/uploads/" + id + "/bytes").raw == photo)
        << "the service holds exactly the photo's bytes";
    const std::string through = proxy.Requests().substr(before.size());
    // Each part once, and a resent one perhaps twice.
    const int puts = countOf(through, "PUT " + svc_.origin() + "/");
    EXPECT_GE(puts, 2) << through;
    EXPECT_LE(puts, 2 + resent) << through;
    EXPECT_GE(countOf(through, "POST " + svc_.origin() + "/"), 3) << through;
  }
}

TEST_F(UploaderThroughAProxy, LoopbackServicesAreReachedDirectly) {
  ProxyProcess proxy;
  ASSERT_NE(proxy.port(), 0);
  ScopedEnv env("http_proxy", proxy.url());
  auto proxies = std::make_shared<api::ProxyResolver>(api::ProxyResolver::Options{},
                                                      platform::DesktopProxiesFor);
  EXPECT_EQ(proxies->Describe(base::Context::Background(), svc_.origin()), "none");
  auto client = clientFor(svc_.origin(), proxies);
  ASSERT_TRUE(client);

  TempDir dir;
  const std::string photo = brenvale::testing::MakeJpeg(1'000'000, 3);
  const std::string path = dir.WriteFile("IMG_0003.jpg", photo);
  const std::string id =
      upload(*client, token_, jobFor(path, photo, svc_.origin(), std::string(32, 'b')));
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(http_.Get("/dev/uploads/" + id + "/bytes").raw == photo);
  EXPECT_EQ(proxy.Requests(), "");
}

TEST_F(UploaderThroughAProxy, APacFileWhoseServerNeverAnswersHoldsUploadsOnlyForThePatience) {
  auto silent = std::make_unique<brenvale::testing::SilentLoopbackPort>();
  ASSERT_NE(silent->port(), 0);
  ScopedEnv env("http_proxy", "pac+" + silent->url() + "/proxy.pac");
  api::ProxyResolver::Options options;
  options.proxyLoopback = true;
  options.patience = std::chrono::milliseconds(300);
  auto proxies = std::make_shared<api::ProxyResolver>(options, platform::DesktopProxiesFor);
  auto client = clientFor(svc_.origin(), proxies);
  ASSERT_TRUE(client);

  TempDir dir;
  const std::string photo = brenvale::testing::MakeJpeg(9'000'000, 11);
  const std::string path = dir.WriteFile("IMG_0011.jpg", photo);
  auto uploaded = std::async(std::launch::async, [&] {
    return upload(*client, token_, jobFor(path, photo, svc_.origin(), std::string(32, 'd')));
  });
  // A bound for a failure only: an upload held by the lookup would wait for good.
  const bool done = uploaded.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(done) << "the upload waits for the desktop";
  ASSERT_TRUE(silent->WaitForClient(std::chrono::seconds(30))) << "the PAC file was asked for";
  EXPECT_TRUE(silent->ClientWaits()) << "the upload went direct while the desktop still waits";
  silent.reset();  // ends the lookup, also one that holds the upload
  const std::string id = uploaded.get();
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(http_.Get("/dev/uploads/" + id + "/bytes").raw == photo);
}

TEST_F(UploaderThroughAProxy, AProxyThatRefusesOrWantsASignInSaysSoAndIsRetried) {
  const base::Context& ctx = base::Context::Background();
  ProxyProcess guarded({.user = "ann", .password = "harbour7"});
  ASSERT_NE(guarded.port(), 0);
  brenvale::testing::RefusingLoopbackPort refusing;

  // A part to send, signed without a proxy.
  TempDir dir;
  const std::string photo = brenvale::testing::MakeJpeg(500'000, 5);
  const std::string path = dir.WriteFile("IMG_0005.jpg", photo);
  const journal::Job job = jobFor(path, photo, svc_.origin(), std::string(32, 'c'));
  auto direct = clientFor(svc_.origin(), nullptr);
  auto created = direct->CreateUpload(ctx, token_, job);
  ASSERT_TRUE(created.ok());
  auto part = direct->SignPart(ctx, token_, created->UploadID, 1);
  ASSERT_TRUE(part.ok());

  struct Case {
    const char* name;
    std::string http_proxy;
    base::Error kind;
    const char* message;
  };
  const Case cases[] = {
      {"refused", refusing.url(), api::ErrProxyRefused, queue::MessageProxyRefused},
      {"sign-in", guarded.url(), api::ErrProxyCredentials, queue::MessageProxyCredentials},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("http_proxy", c.http_proxy);
    auto client = clientFor(svc_.origin(), proxyingLoopback());
    ASSERT_TRUE(client);
    auto session = client->Session(ctx, token_, false);
    ASSERT_FALSE(session.ok());
    EXPECT_TRUE(base::Is(session.error(), c.kind)) << session.error().Message();
    EXPECT_TRUE(base::Is(session.error(), api::errNetwork)) << "retried like a lost connection";

    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    RangeReader reader(fd, 0, part->Bytes);
    base::Error put = client->PutPart(ctx, *part, reader);
    close(fd);
    EXPECT_TRUE(base::Is(put, c.kind)) << put.Message();
    const queue::Outcome outcome = queue::Classify(put);
    EXPECT_EQ(outcome.State, journal::StateRetrying);
    EXPECT_STREQ(outcome.Message.c_str(), c.message);
  }

  // With the user and password in the desktop's setting, the same proxy lets the part
  // through; people are shown the proxy without them.
  ScopedEnv env("http_proxy", "http://ann:harbour7@127.0.0.1:" + std::to_string(guarded.port()));
  auto proxies = proxyingLoopback();
  EXPECT_EQ(proxies->Describe(base::Context::Background(), svc_.origin()), guarded.url());
  auto client = clientFor(svc_.origin(), proxies);
  const int puts = countOf(guarded.Requests(), "PUT " + svc_.origin() + "/");
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  RangeReader reader(fd, 0, part->Bytes);
  EXPECT_FALSE(client->PutPart(ctx, *part, reader));
  close(fd);
  EXPECT_EQ(countOf(guarded.Requests(), "PUT " + svc_.origin() + "/"), puts + 1);
}

}  // namespace
}  // namespace brenvale::e2e
