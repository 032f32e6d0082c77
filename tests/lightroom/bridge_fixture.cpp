/*
 * Runs a real bridge server on a temporary journal and lets tests talk to it over loopback as the
 * plug-in would. FakeWindow stands in for the application: its callbacks return what the test has
 * set and record how they were called. PluginClient finds the running bridge through its discovery
 * file, so the bridge must be started before a client is made. BridgeTest owns the store and the
 * bridge, and the store has to outlive the bridge that uses it.
 */
#include "bridge_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "lightroom/discovery.h"
#include "support/jpeg.h"

namespace brenvale::lightroom::testing {

// Encodes at most 64 by 64 pixels and, for larger sizes, writes the wanted size into the header,
// so huge photos cost almost nothing. For 6000 by 4000 the height bytes become 0F A0 and the width
// bytes 17 70. Such a file suits code that reads the header, not code that decodes the pixels. The
// fields hold 16 bits each.
std::string MakeJPEG(int width, int height) {
  const int w = std::clamp(width, 1, 64);
  const int h = std::clamp(height, 1, 64);
  std::string bytes = brenvale::testing::EncodeJpeg(w, h);
  if (w != width || h != height) {
    // Baseline frame header: FF C0, length, precision, height, width.
    size_t sof = bytes.find("\xFF\xC0");
    // The last byte written is at sof + 8, so nine bytes from the marker must exist. An empty
    // string tells the caller that the header wasn't found.
    if (sof == std::string::npos || sof + 9 > bytes.size()) return "";
    bytes[sof + 5] = static_cast<char>((height >> 8) & 0xFF);
    bytes[sof + 6] = static_cast<char>(height & 0xFF);
    bytes[sof + 7] = static_cast<char>((width >> 8) & 0xFF);
    bytes[sof + 8] = static_cast<char>(width & 0xFF);
  }
  return bytes;
}

// The public session stays as the original owner, while current_ is what the callbacks hand out.
// FinishJob and Job look jobs up by the public one, so they still find them after SetSession.
FakeWindow::FakeWindow() {
  session = Session{"acct-1", "Ada", "https://service.test"};
  current_ = session;
}

// The callbacks capture this object, so it must stay alive as long as anything holds the options.
// They read its state under the lock at the time of the call, which lets a test change an answer
// while the bridge is running.
Options FakeWindow::MakeOptions() {
  Options o;
  o.Session = [this](const base::Context&) -> base::Result<Session> {
    std::lock_guard lock(mu_);
    // Counted before the account check, so calls that end in an error are included.
    ++sessionCalls_;
    if (current_.AccountID.empty()) return base::Error::New("connect the uploader first");
    return current_;
  };
  o.ValidateDestination = [this](const base::Context&, const Session&, const std::string&,
                                 const std::string&) {
    std::lock_guard lock(mu_);
    return destinationErr_;
  };
  o.CancelJob = [this](const base::Context&, const std::string& id) {
    std::lock_guard lock(mu_);
    // The ID is recorded even when an error has been set to be returned, so tests can see that a
    // failing cancellation was attempted.
    cancelled_.push_back(id);
    return cancelErr_;
  };
  o.RetryJob = [this](const base::Context&, const std::string& id) {
    std::lock_guard lock(mu_);
    retried_.push_back(id);
    return base::Error();
  };
  o.VerifyPublication = [this](const base::Context&, const Session&,
                               const journal::Job&) -> base::Result<PublicationProof> {
    std::lock_guard lock(mu_);
    ++verifyCalls_;
    return proof_;
  };
  return o;
}

void FakeWindow::SetSession(Session s) {
  std::lock_guard lock(mu_);
  current_ = std::move(s);
}
void FakeWindow::SetDestinationError(base::Error err) {
  std::lock_guard lock(mu_);
  destinationErr_ = std::move(err);
}
void FakeWindow::SetCancelError(base::Error err) {
  std::lock_guard lock(mu_);
  cancelErr_ = std::move(err);
}
void FakeWindow::SetProof(base::Result<PublicationProof> proof) {
  std::lock_guard lock(mu_);
  proof_ = std::move(proof);
}
// Returns a copy made under the lock, so a test can go through it while callbacks add more.
std::vector<std::string> FakeWindow::Cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}
std::vector<std::string> FakeWindow::Retried() const {
  std::lock_guard lock(mu_);
  return retried_;
}
int FakeWindow::SessionCalls() const {
  std::lock_guard lock(mu_);
  return sessionCalls_;
}
int FakeWindow::VerifyCalls() const {
  std::lock_guard lock(mu_);
  return verifyCalls_;
}

// Reads the discovery file once. Fatal googletest assertions can't be used in a constructor, so a
// failed read is recorded and the fields are left unset.
PluginClient::PluginClient(const std::string& dataDir) {
  auto d = readDiscovery(dataDir + "/lightroom.json");
  EXPECT_TRUE(d.ok()) << d.error().Message();
  if (!d.ok()) return;
  origin = d->Origin;
  token = d->Token;
  instanceId = d->InstanceID;
  // Takes the digits after the last colon; the first colon belongs to the scheme.
  port = std::stoi(origin.substr(origin.rfind(':') + 1));
}

Reply PluginClient::Post(const std::string& path, const nlohmann::json& body) {
  return Send("POST", path, body.dump(), {{"Content-Type", "application/json"}});
}

Reply PluginClient::Get(const std::string& path) { return Send("GET", path, ""); }

Reply PluginClient::Send(const std::string& method, const std::string& path,
                         const std::string& body, httplib::Headers headers, bool authorize) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  client.set_write_timeout(60, 0);
  // A header given by the caller wins, so a test can send a wrong token, or none at all by turning
  // authorize off.
  if (authorize && headers.find("Authorization") == headers.end()) {
    headers.emplace("Authorization", "Bearer " + token);
  }
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = std::move(headers);
  req.body = body;
  if (!body.empty() || method == "POST") {
    if (req.headers.find("Content-Type") == req.headers.end()) {
      req.headers.emplace("Content-Type", "application/json");
    }
  }
  auto result = client.send(req);
  Reply reply;
  // Only a failed exchange counts as a test failure. An HTTP error status comes back as an
  // ordinary reply for the test to check.
  if (!result) {
    ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(result.error());
    return reply;
  }
  reply.status = result->status;
  reply.text = result->body;
  reply.headers = result->headers;
  // Parsing with exceptions off turns a body that isn't JSON into a discarded value; the raw body
  // remains in text.
  reply.body = nlohmann::json::parse(result->body, nullptr, false);
  return reply;
}

// Sends the bytes exactly as given, for requests an HTTP library would not produce, and returns
// the raw answer. Closing the sending side afterwards tells the server that no more is coming.
std::string RawExchange(int port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    ADD_FAILURE() << "connect failed";
    return "";
  }
  for (size_t off = 0; off < bytes.size();) {
    // One send may take just part of the data, hence the offset. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a signal that would end the process, and an
    // answer already sent can still be read below.
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[4096];
  // Reads until the server closes the connection or an error occurs, so the server must close it
  // for this to return.
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void BridgeTest::SetUp() {
  dataDir = tmp / "data";
  ASSERT_FALSE(privateDirectory(dataDir));
  catalogPath = tmp.WriteFile("catalogs/Photos.lrcat", "catalog");
  auto opened = journal::Open(base::Context::Background(), dataDir + "/queue.sqlite");
  ASSERT_TRUE(opened.ok()) << opened.error().Message();
  store = std::move(*opened);
  // Kept as a member so that a test can replace single callbacks before it starts the bridge.
  options = window.MakeOptions();
  // Plenty of room unless a test says otherwise.
  options.FreeBytes = [](const std::string&) -> base::Result<int64_t> { return int64_t{1} << 50; };
}

// The bridge holds a reference to the store, so it is closed and destroyed first. Either may be
// missing if setup failed or the test never started a bridge.
void BridgeTest::TearDown() {
  if (bridge) {
    EXPECT_FALSE(bridge->Close(base::Context::Background()));
  }
  bridge.reset();
  if (store) store->Close();
}

// Hands back the result unchecked, for tests that expect the start to fail; Start is for those
// that need it to succeed.
base::Result<std::unique_ptr<Server>> BridgeTest::StartBridge() {
  return Server::Start(dataDir, *store, options);
}

void BridgeTest::Start() {
  auto started = StartBridge();
  ASSERT_TRUE(started.ok()) << started.error().Message();
  bridge = std::move(*started);
}

// The store stays open throughout, so the new bridge finds the same jobs and data directory as the
// old one.
void BridgeTest::Restart() {
  ASSERT_TRUE(bridge);
  ASSERT_FALSE(bridge->Close(base::Context::Background()));
  bridge.reset();
  Start();
}

// A complete request that tests can alter field by field. The catalog path is the file written in
// SetUp, so it really exists.
nlohmann::json BridgeTest::RunBody(const std::string& runID) const {
  return {{"galleryName", "Weddings"},
          {"runId", runID},
          {"catalogId", "cat-1"},
          {"catalogPath", catalogPath},
          {"serviceLocalId", "svc-local"},
          {"serviceId", "svc-1"},
          {"collectionId", "col-1"},
          {"galleryId", "gal-1"},
          {"sceneId", ""},
          {"settingsFingerprint", "fp-1"},
          {"recoverySettingsFingerprint", "rfp-1"}};
}

// Derives the other fields from the photo ID: "7" gives "uuid-7" and "IMG_7.jpg". The same photo
// with another revision therefore keeps its identity.
nlohmann::json BridgeTest::ExportBody(const std::string& photoID,
                                      const std::string& revision) const {
  return {{"photoId", photoID},
          {"photoUUID", "uuid-" + photoID},
          {"revision", revision},
          {"filename", "IMG_" + photoID + ".jpg"}};
}

std::string BridgeTest::WriteExport(const std::string& name, int width, int height) const {
  return tmp.WriteFile("exports/" + name, MakeJPEG(width, height));
}

// Writes the outcome straight into the store, as if the upload had run. An empty photo ID leaves
// the upload ID as it was.
void BridgeTest::FinishJob(const std::string& id, const std::string& state,
                           const std::string& photoID) {
  auto job = store->Upload(base::Context::Background(), id, window.session.AccountID,
                           window.session.Origin);
  ASSERT_TRUE(job.ok()) << job.error().Message();
  job->State = state;
  job->PhotoID = photoID;
  if (!photoID.empty()) job->UploadID = "upload-" + id;
  ASSERT_FALSE(store->SaveUpload(base::Context::Background(), *job));
}

// Returns a value, which rules out a fatal assertion, so a failed lookup is recorded and gives an
// empty job.
journal::Job BridgeTest::Job(const std::string& id) const {
  auto job = store->Upload(base::Context::Background(), id, window.session.AccountID,
                           window.session.Origin);
  EXPECT_TRUE(job.ok()) << job.error().Message();
  return job.ok() ? *job : journal::Job{};
}

}  // namespace brenvale::lightroom::testing
