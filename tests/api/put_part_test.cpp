/*
 * Tests how Client::PutPart sends one signed part to storage, and which URLs it accepts, over real
 * loopback sockets. TextReader supplies the bytes. PutPartTest joins a recording TestServer with
 * helpers that make a client and a signed part, and its route answers with the status the test has
 * set; ClosingServer stands in where the connection itself must end without an answer. The tests
 * call PutPart, then compare the returned error with what the server received. An Error that
 * converts to false means success, so ASSERT_FALSE on a call asserts that it worked.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <thread>

#include "api/client.h"
#include "base/files.h"
#include "support/turkish_locale.h"
#include "test_server.h"

namespace brenvale::api {
namespace {

using testing::TestServer;

const base::Error errDisk = base::Error::New("disk read failed");

// Hands out text in chunks of at most `chunk` bytes, then fails with `fail` (when
// set) instead of reporting the end.
class TextReader : public Reader {
 public:
  explicit TextReader(std::string text, size_t chunk = 1000, base::Error fail = {})
      : text_(std::move(text)), chunk_(chunk), fail_(std::move(fail)) {}
  base::Result<size_t> Read(std::span<char> buf) override {
    // The smallest of the caller's room, the chunk and what is left. For "abcd" with the default
    // chunk and a large buffer, the first call gives 4 and the next gives 0, which is the end.
    size_t n = std::min({buf.size(), chunk_, text_.size() - pos_});
    // Fails only once the text is used up: 5,000 bytes in chunks of 1,000 give five good reads,
    // and the sixth returns the error.
    if (n == 0 && fail_) return fail_;
    std::copy_n(text_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }
  // Bytes handed out since the start or the last Rewind.
  size_t consumed() const { return pos_; }
  // Returning true tells the caller that the text can be read again from its first byte, so the
  // same part can be sent twice.
  bool Rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  std::string text_;
  size_t chunk_;
  // Never passes text_.size(), so the subtraction in Read cannot wrap around.
  size_t pos_ = 0;
  base::Error fail_;
};

// The header exactly as spelled on the wire, or "" when absent. Letter case is ASCII's,
// so that the Turkish locale's test can read it too.
std::string spelledAs(const testing::Recorded& r, const std::string& name) {
  // Recorded::Header finds a name whatever its letter case, so it cannot show the spelling; this
  // loop returns the stored key itself.
  for (const auto& [key, value] : r.headers) {
    if (base::EqualFold(key, name)) return key;
  }
  return "";
}

TEST(ValidPartURLTest, OnlyPlainHttpsURLsOnStorageHosts) {
  const std::string host = "s3.us-west-004." + buildinfo::PartHostDomain();
  EXPECT_TRUE(ValidPartURL("https://" + host + "/bucket/key?X-Amz-Signature=ab%2F&x=1"));
  // The scheme may be in capitals, but a host in capitals is refused below.
  EXPECT_TRUE(ValidPartURL("HTTPS://" + host + "/"));
  // A port is refused even when it is 443, and so is an empty user name. The entries with a
  // foreign domain place the storage host where a loose check could take it for the target: as a
  // leading label, user name, path, query or after a backslash.
  for (const std::string& url : std::vector<std::string>{
           "http://" + host + "/k", "https://" + host + ":443/k", "https://user@" + host + "/k",
           "https://@" + host + "/k", "https://" + host + "/k#part",
           "https://S3.US-WEST-004." + buildinfo::PartHostDomain() + "/k",
           "https://" + host + ".evil.com/k", "https://" + host + "@evil.com/k",
           "https://evil.com/" + host, "https://evil.com/?h=" + host,
           "https://evil.com\\@" + host + "/k", "ftp://" + host, "https:///k", "not a url", ""}) {
    EXPECT_FALSE(ValidPartURL(url)) << url;
  }
}

class PutPartTest : public ::testing::Test {
 protected:
  PutPartTest() {
    // Reads status at each request, so a test can change the answer between parts without a new
    // route.
    server.Route("PUT", "/bucket/.*", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      // The target matches this same route, so a redirect followed with another PUT would show up
      // among the recorded requests.
      if (status == 302) res.set_header("Location", "/bucket/elsewhere");
    });
  }

  // With release true even this loopback server is refused as a target, so the tests that expect a
  // part to arrive pass false.
  std::shared_ptr<Client> client(bool release, ClientOptions options = {}) {
    options.Release = release;
    return *Client::New(server.origin(), options);
  }
  // The default URL holds an escaped slash in its query, which shows on the recorded path whether
  // the client decoded or re-encoded the signed URL.
  SignedPart part(int64_t bytes, std::string url = "") {
    return SignedPart{
        url.empty() ? server.origin() + "/bucket/photo?sig=a%2Fb" : url, {}, 1, bytes};
  }

  TestServer server;
  int status = 204;
  base::Context ctx = base::Context::Background();
};

TEST_F(PutPartTest, StreamsExactlyTheSignedBytesWithOnlyTheSignedHeaders) {
  std::string data(300'000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the 7,777 of a chunk, so a chunk
  // lost, doubled or out of place changes the body.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);
  // The reader holds more than was signed, so the part's size must end the body, not the reader.
  // In full chunks, 38 reads give 295,526 bytes and the signed end falls inside the 39th.
  TextReader reader(data + "trailing bytes that must stay home", 7'777);
  SignedPart signedPart = part(static_cast<int64_t>(data.size()));
  signedPart.Headers = {{"x-amz-checksum-sha256", "q1w2=="}, {"CONTENT-TYPE", "image/jpeg"}};

  ASSERT_FALSE(client(false)->PutPart(ctx, signedPart, reader));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].path, "/bucket/photo?sig=a%2Fb");
  // Compared inside EXPECT_TRUE so that a failure prints the size instead of 300,000 bytes.
  EXPECT_TRUE(seen[0].body == data) << seen[0].body.size();
  EXPECT_EQ(seen[0].Header("Content-Length"), std::to_string(data.size()));
  // Signed names go out with each word between dashes capitalised, whether they were given in
  // small letters or capitals.
  EXPECT_EQ(spelledAs(seen[0], "x-amz-checksum-sha256"), "X-Amz-Checksum-Sha256");
  EXPECT_EQ(seen[0].Header("X-Amz-Checksum-Sha256"), "q1w2==");
  EXPECT_EQ(spelledAs(seen[0], "content-type"), "Content-Type");
  EXPECT_EQ(seen[0].Header("Content-Type"), "image/jpeg");
  EXPECT_FALSE(seen[0].HasHeader("Authorization"));
  // Some HTTP libraries, libcurl among them, add this header to large uploads by themselves.
  EXPECT_FALSE(seen[0].HasHeader("Expect"));

  // Unsigned, the part carries no content type of ours either.
  TextReader again("abcd");
  ASSERT_FALSE(client(false)->PutPart(ctx, part(4), again));
  EXPECT_FALSE(server.requests().back().HasHeader("Content-Type"));
  EXPECT_EQ(server.requests().back().body, "abcd");
}

// A storage host that keeps the first connection open after answering, then closes it
// once the next request has arrived on it, without an answer, as a server or proxy does
// whose idle connection ran out just as it was reused. A fresh connection is answered.
class ClosingServer {
 public:
  ClosingServer() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is still 0 here, so the kernel picks a free one, and getsockname reads it back into
    // addr.
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // Listening starts before the thread does, so a client can connect as soon as the constructor
    // returns; the kernel queues it until serve accepts.
    listen(fd_, 4);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClosingServer() {
    // Joined before fd_ is closed, because serve still accepts on it. Each wait in serve ends
    // after ten seconds without data, so the join returns even if no client comes.
    thread_.join();
    close(fd_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The bodies answered, in order.
  std::vector<std::string> answered;

 private:
  // One request's head and body from conn; false when the connection ends first.
  static bool readRequest(int conn, std::string& pending, std::string* body) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore(conn, pending)) return false;
    }
    const std::string head = pending.substr(0, end);
    // Drops the head and its blank line of four bytes; what was read beyond them stays in pending
    // as the start of the body.
    pending.erase(0, end + 4);
    if (!body) return true;
    const auto at = head.find("Content-Length: ");
    // The name with its colon and space is 16 characters long, and stoul stops at the line's end:
    // "Content-Length: 4" gives 4. Without the header the body counts as empty.
    const size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
    while (pending.size() < length) {
      if (!readMore(conn, pending)) return false;
    }
    *body = pending.substr(0, length);
    // Bytes past this body belong to the next request on the connection and must stay.
    pending.erase(0, length);
    return true;
  }
  static bool readMore(int conn, std::string& pending) {
    pollfd p{conn, POLLIN, 0};
    // Ten seconds of silence, a closed connection and a read error all end the request the same
    // way, with false.
    if (poll(&p, 1, 10'000) <= 0) return false;
    char buf[65536];
    const ssize_t n = read(conn, buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
    return true;
  }
  static int acceptOne(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 10'000) > 0 ? accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  }
  void answer(int conn, std::string body) {
    // Stored before the answer is written, so the body is already in the list when the client
    // learns that its part was taken.
    answered.push_back(std::move(body));
    // A 204 has no body, and HTTP/1.1 keeps a connection open unless told otherwise, so the client
    // may reuse it for the next part.
    const std::string ok = "HTTP/1.1 204 No Content\r\n\r\n";
    (void)write(conn, ok.data(), ok.size());
  }
  void serve() {
    const int first = acceptOne(fd_);
    if (first < 0) return;
    std::string pending, body;
    if (readRequest(first, pending, &body)) answer(first, body);
    // The next request on the kept connection arrives whole and is never answered.
    std::string dropped;
    (void)readRequest(first, pending, &dropped);
    // With the request read in full, the client sees a plain end of the connection instead of the
    // reset that unread data would cause.
    close(first);
    const int fresh = acceptOne(fd_);
    if (fresh < 0) return;
    // Bytes left from the first connection must not be read as the start of the new one's request.
    pending.clear();
    if (readRequest(fresh, pending, &body)) answer(fresh, body);
    close(fresh);
  }

  int fd_;
  int port_ = 0;
  std::thread thread_;
};

TEST(PutPartReuseTest, APartOnAConnectionTheServerClosedIsSentAgainWhole) {
  ClosingServer server;
  ClientOptions options;
  options.Release = false;
  // Both parts use this one client, so the second can go out on the connection that the first left
  // open.
  auto client = *Client::New(server.origin(), options);
  const base::Context& ctx = base::Context::Background();
  const SignedPart first{server.origin() + "/bucket/1", {}, 1, 4};
  TextReader one("abcd");
  ASSERT_FALSE(client->PutPart(ctx, first, one));

  std::string data(200'000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 253);
  // An attempt that the server read whole and then dropped has used up this reader, so sending
  // again needs a Rewind to supply all 200,000 bytes.
  TextReader two(data, 4'096);
  const SignedPart second{server.origin() + "/bucket/2", {}, 2, static_cast<int64_t>(data.size())};
  base::Error err = client->PutPart(ctx, second, two);
  EXPECT_FALSE(err) << err.Message();
  // Counts answers, not attempts: the dropped request is never added to the list.
  ASSERT_EQ(server.answered.size(), 2u);
  EXPECT_TRUE(server.answered[1] == data) << "sent again from its first byte";
}

// The window runs under the user's locale; in Turkish the C library's letter case
// leaves 'I' and 'i' as they are.
TEST_F(PutPartTest, HeaderNamesAreSpelledTheSameUnderATurkishLocale) {
  brenvale::testing::TurkishLocale turkish;
  ASSERT_TRUE(turkish.active()) << turkish.failure();
  ASSERT_NE(std::toupper('i'), 'I');  // the locale's own letter case is in force

  TextReader reader("abcd");
  SignedPart signedPart = part(4);
  signedPart.Headers = {{"x-amz-meta-id", "7"}, {"IF-NONE-MATCH", "*"}, {"TRAILER", "x"}};
  ASSERT_FALSE(client(false)->PutPart(ctx, signedPart, reader));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(spelledAs(seen[0], "x-amz-meta-id"), "X-Amz-Meta-Id");
  EXPECT_EQ(spelledAs(seen[0], "if-none-match"), "If-None-Match");
  EXPECT_EQ(spelledAs(seen[0], "trailer"), "");  // the transport's own, never sent signed
  EXPECT_EQ(seen[0].body, "abcd");
}

TEST_F(PutPartTest, RefusesBadTargetsWithoutSending) {
  const std::string port = std::to_string(server.port());
  struct Case {
    bool release;
    SignedPart part;
  };
  // The loopback URLs use the running server's port, so a plain HTTP one sent by mistake would be
  // recorded. A line break in a header value would begin a second header on the wire, and a header
  // name cannot hold a space.
  const Case cases[] = {
      {true, part(4)},  // release builds send to storage hosts only
      {false, part(0)},
      {false, part(-1)},
      {false, part(4, "http://localhost:" + port + "/bucket/k")},  // another loopback name
      {false, part(4, "https://127.0.0.1:" + port + "/bucket/k")},
      {false, part(4, "http://user@127.0.0.1:" + port + "/bucket/k")},
      {false, part(4, "http://127.0.0.1:" + port + "/bucket/k#x")},
      {false, part(4, "http://192.0.2.1:" + port + "/bucket/k")},
      {false, part(4, "https://s3.us-west-004." + buildinfo::PartHostDomain() + ":" + port + "/k")},
      {false, SignedPart{server.origin() + "/bucket/k", {{"X-Bad", "a\r\nInjected: 1"}}, 1, 4}},
      {false, SignedPart{server.origin() + "/bucket/k", {{"Bad Name", "a"}}, 1, 4}},
  };
  for (const auto& c : cases) {
    TextReader reader("abcd");
    EXPECT_EQ(client(c.release)->PutPart(ctx, c.part, reader), ErrResponse) << c.part.URL;
    // The refusal comes before any byte is taken from the caller's reader.
    EXPECT_EQ(reader.consumed(), 0u);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(PutPartTest, LoopbackPartsNeedADevelopmentBuildOnALoopbackService) {
  ClientOptions development;
  development.Release = false;
  // A loopback part needs both a client with Release false and a service on loopback. This client
  // meets only the first condition, and client(true) below only the second.
  auto production = *Client::New(buildinfo::ProductionOrigin(), development);
  EXPECT_FALSE(production->partURLAllowed(server.origin() + "/bucket/k"));
  EXPECT_TRUE(production->partURLAllowed("https://s3.eu-central-003." +
                                         buildinfo::PartHostDomain() + "/b/k"));
  EXPECT_TRUE(client(false)->partURLAllowed(server.origin() + "/bucket/k"));
  // The port need not be the service's own.
  EXPECT_TRUE(client(false)->partURLAllowed("http://127.0.0.1:1/other"));
  EXPECT_FALSE(client(true)->partURLAllowed(server.origin() + "/bucket/k"));
}

TEST_F(PutPartTest, StorageAnswers) {
  struct Case {
    int status;
    int httpStatus;  // 0: success, -1: ErrResponse
  };
  const Case cases[] = {{204, 0},   {200, 0},   {403, 403}, {401, 401},
                        {404, 404}, {500, 500}, {302, -1}};
  for (const auto& c : cases) {
    status = c.status;
    TextReader reader("abcd");
    base::Error err = client(false)->PutPart(ctx, part(4), reader);
    if (c.httpStatus == 0) {
      EXPECT_FALSE(err) << c.status << " " << err.Message();
    } else if (c.httpStatus < 0) {
      EXPECT_EQ(err, ErrResponse) << c.status;
    } else {
      ASSERT_NE(err.As<HTTPError>(), nullptr) << c.status << " " << err.Message();
      EXPECT_EQ(err.As<HTTPError>()->Status, c.httpStatus);
      // The route sends no body, so there is no code to report.
      EXPECT_EQ(err.As<HTTPError>()->Code, "");
      // A 401 from storage stays a plain HTTPError, unlike a 401 from the service, which becomes
      // ErrUnauthorized.
      EXPECT_FALSE(Is(err, ErrUnauthorized));
    }
  }
  for (const auto& r : server.requests()) EXPECT_NE(r.path, "/bucket/elsewhere");
}

TEST_F(PutPartTest, AReaderThatFailsOrEndsEarlyFailsThePart) {
  // One byte short of the signed four.
  TextReader shortReader("abc");
  EXPECT_TRUE(Is(client(false)->PutPart(ctx, part(4), shortReader), ErrResponse));
  TextReader failing(std::string(5000, 'x'), 1000, errDisk);
  // The reader fails after 5,000 of 9,000 bytes, and its disk error must still reach the caller as
  // ErrResponse.
  base::Error err = client(false)->PutPart(ctx, part(9000), failing);
  EXPECT_TRUE(Is(err, ErrResponse)) << err.Message();
}

TEST_F(PutPartTest, TimeOutAndCancellation) {
  // Holds the request until the server is destroyed, so only the time-out or the cancellation can
  // end the call.
  server.Route("PUT", "/stuck",
               [this](const httplib::Request&, httplib::Response&) { server.Hold(); });
  SignedPart stuck = part(4, server.origin() + "/stuck");
  ClientOptions quick;
  quick.PartTimeout = std::chrono::milliseconds(200);
  TextReader reader("abcd");
  EXPECT_EQ(client(false, quick)->PutPart(ctx, stuck, reader), ErrResponse);

  auto [cancelable, cancel] = base::WithCancel(ctx);
  // Taken before the part is sent, so that its arrival cannot be missed.
  auto arrived = server.arrived().Current();
  auto patient = client(false);
  auto pending = std::async(std::launch::async, [&, c = cancelable] {
    TextReader r("abcd");
    return patient->PutPart(c, stuck, r);
  });
  // Waits until the server has the request, so cancel() interrupts a part under way. That gives
  // Canceled, where a time-out gives ErrResponse.
  ASSERT_FALSE(arrived->Wait(ctx));
  cancel();
  EXPECT_EQ(pending.get(), base::Canceled);
}

}  // namespace
}  // namespace brenvale::api
