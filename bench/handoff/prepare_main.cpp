// handoff_prepare ORIGIN FOLDER COUNT: pairs with a development service started with
// --auto-approve, saves the token in the desktop's secret store for the uploader, and
// writes COUNT small JPEG photos into FOLDER.
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/context.h"
#include "base/sha256.h"
#include "platform/keychain.h"
#include "support/jpeg.h"

// Runs pairing, token storage and photo writing in that order, so a failed pairing or save returns
// 1 before any photo is written. The origin serves both as the address to pair with and as the key
// the token is saved under.
int main(int argc, char** argv) {
  using namespace brenvale;
  if (argc != 4) {
    std::fprintf(stderr, "usage: handoff_prepare ORIGIN FOLDER COUNT\n");
    return 2;
  }
  const std::string origin = argv[1], folder = argv[2];
  const int count = std::atoi(argv[3]);

  httplib::Client http(origin);
  const std::string verifier(64, '7'), request(64, '1');
  // The start call carries only the verifier's SHA-256; the poll then presents the verifier itself
  // under the same request id.
  nlohmann::json start = {{"deviceName", "BRENVALE Uploader for Linux"},
                          {"requestId", request},
                          {"challenge", base::Sha256Hex(verifier).value()}};
  auto started = http.Post("/api/gallery-uploader/pairing/start", start.dump(), "application/json");
  auto polled = http.Post("/api/gallery-uploader/pairing/poll",
                          nlohmann::json{{"requestId", request}, {"verifier", verifier}}.dump(),
                          "application/json");
  // A result is false when no response arrived, so it is tested before the status is read.
  if (!started || !polled || polled->status != 200) {
    std::fprintf(stderr, "handoff_prepare: pairing failed\n");
    return 1;
  }
  const std::string token = nlohmann::json::parse(polled->body).value("token", "");
  if (base::Error err = platform::Keychain().Save(base::Context::Background(), origin, token)) {
    std::fprintf(stderr, "handoff_prepare: %s\n", err.Message().c_str());
    return 1;
  }
  // COUNT 3 gives IMG_10000.jpg to IMG_10002.jpg with seeds 1 to 3. FOLDER must already exist,
  // since ofstream creates no directories.
  for (int i = 0; i < count; ++i) {
    std::ofstream(folder + "/IMG_" + std::to_string(10000 + i) + ".jpg", std::ios::binary)
        << testing::MakeJpeg(200'000, static_cast<uint32_t>(i + 1));
  }
  return 0;
}
