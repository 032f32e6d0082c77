// The service's JSON answers as the client reads them: over real HTTP from a loopback
// server that answers every request with the input, through the client's size limits
// and decoding. The first byte picks the call, the second the status.
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/client.h"
#include "base/context.h"

using namespace brenvale;

namespace {

std::mutex mu;
int status = 200;
std::string body;

const std::string kToken = "bvu_" + std::string(64, 'a');

struct Service {
  httplib::Server server;
  std::thread thread;
  std::shared_ptr<api::Client> client;

  Service() {
    auto answer = [](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.status = status;
      res.set_content(body, "application/json");
    };
    server.set_tcp_nodelay(true);  // no small-write delay between head and body
    server.Get(".*", answer);
    server.Post(".*", answer);
    server.Put(".*", answer);
    server.Delete(".*", answer);
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) std::abort();
    thread = std::thread([this] { server.listen_after_bind(); });
    api::ClientOptions options;
    options.Release = false;
    options.Timeout = std::chrono::seconds(5);
    auto made = api::Client::New("http://127.0.0.1:" + std::to_string(port), options);
    if (!made.ok()) std::abort();
    client = *made;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Service* service = new Service();  // lives for the whole run
  if (size < 2) return 0;
  static const int statuses[] = {200, 201, 400, 401, 403, 404, 409, 422, 429, 500, 503, 204};
  {
    std::lock_guard lock(mu);
    status = statuses[data[1] % std::size(statuses)];
    body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  }
  const auto ctx = base::Context::Background();
  api::Client& c = *service->client;
  switch (data[0] % 10) {
    case 0:
      (void)c.Upload(ctx, kToken, "up-1");
      break;
    case 1:
      (void)c.SignPart(ctx, kToken, "up-1", 1);
      break;
    case 2:
      (void)c.Galleries(ctx, kToken, " wed ", "");
      break;
    case 3:
      (void)c.Gallery(ctx, kToken, "g1");
      break;
    case 4:
      (void)c.Start(ctx);
      break;
    case 5: {
      api::Pairing pairing;
      pairing.RequestID = "REQ";
      pairing.ExpiresAt = 1893456000;
      pairing.IntervalSeconds = 5;
      pairing.Verifier = std::string(43, 'v');
      (void)c.Poll(ctx, pairing);
      break;
    }
    case 6:
      (void)c.Session(ctx, kToken, data[1] & 0x80);
      break;
    case 7:
      (void)c.Destination(ctx, kToken, std::string(64, 'b'));
      break;
    case 8:
      (void)c.CompleteUpload(ctx, kToken, "up-1");
      break;
    default:
      (void)c.ValidateLightroomDestination(ctx, kToken, "g1", "s1");
      break;
  }
  return 0;
}
