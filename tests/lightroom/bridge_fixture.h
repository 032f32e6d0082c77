// Shared pieces of the bridge tests: JPEG files, the window's callbacks as a fake, a
// client that speaks to the bridge like the plug-in does (through "lightroom.json"),
// and a fixture with a journal on disk and a running bridge.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/clock.h"
#include "journal/store.h"
#include "lightroom/server.h"
#include "support/temp_dir.h"

namespace brenvale::lightroom::testing {

// A JPEG whose header declares width × height. Small images are encoded for real;
// larger ones are a small image with its frame header rewritten, which is all a
// header reader sees.
std::string MakeJPEG(int width, int height);

// The window's side of the bridge: a connected account, destination checks and engine
// commands, each scriptable and recorded.
class FakeWindow {
 public:
  FakeWindow();
  Options MakeOptions();

  void SetSession(Session s);
  void Disconnect() { SetSession({}); }
  void SetDestinationError(base::Error err);
  void SetCancelError(base::Error err);
  void SetProof(base::Result<PublicationProof> proof);
  std::vector<std::string> Cancelled() const;
  std::vector<std::string> Retried() const;
  int SessionCalls() const;
  int VerifyCalls() const;

  Session session;  // the initial one

 private:
  mutable std::mutex mu_;
  Session current_;
  base::Error destinationErr_;
  base::Error cancelErr_;
  base::Result<PublicationProof> proof_{PublicationProof{}};
  std::vector<std::string> cancelled_;
  std::vector<std::string> retried_;
  int sessionCalls_ = 0;
  int verifyCalls_ = 0;
};

struct Reply {
  int status = 0;
  nlohmann::json body;
  std::string text;
  httplib::Headers headers;
  std::string Error() const {
    return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
  }
};

// Speaks to the bridge as the plug-in does: reads the discovery file for the origin
// and the token, then sends JSON over loopback.
class PluginClient {
 public:
  explicit PluginClient(const std::string& dataDir);

  Reply Post(const std::string& path, const nlohmann::json& body);
  Reply Get(const std::string& path);
  // Anything else: any method, headers and body (Host and Authorization are added
  // unless given).
  Reply Send(const std::string& method, const std::string& path, const std::string& body,
             httplib::Headers headers = {}, bool authorize = true);

  std::string origin;
  std::string token;
  std::string instanceId;
  int port = 0;
};

// Sends bytes on a fresh loopback connection and returns everything the server
// answers until it closes the connection.
std::string RawExchange(int port, const std::string& bytes);

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  base::Result<std::unique_ptr<Server>> StartBridge();
  void Start();    // StartBridge, asserting success
  void Restart();  // close the bridge and start a new one on the same data directory
  PluginClient Client() const { return PluginClient(dataDir); }

  // A run body for the fake catalog; fields may be changed before sending.
  nlohmann::json RunBody(const std::string& runID) const;
  nlohmann::json ExportBody(const std::string& photoID, const std::string& revision = "r1") const;
  // An exported photo in the plug-in's own folder.
  std::string WriteExport(const std::string& name, int width = 64, int height = 48) const;

  // The fake engine: the upload job reaches a state as the engine would save it.
  void FinishJob(const std::string& id, const std::string& state, const std::string& photoID = "");
  journal::Job Job(const std::string& id) const;

  brenvale::testing::TempDir tmp;
  std::string dataDir;
  std::string catalogPath;
  std::unique_ptr<journal::Store> store;
  FakeWindow window;
  Options options;  // given to the next start
  std::unique_ptr<Server> bridge;
};

}  // namespace brenvale::lightroom::testing
