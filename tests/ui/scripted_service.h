// A scripted gallery service for window tests: it confirms one saved token for the
// account "Ana", lists galleries and resolves hand-offs through handlers each test
// sets, and records every request. Gates let a test hold an answer until it says so.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/test_server.h"
#include "base/signal.h"
#include "base/time.h"
#include "buildinfo/buildinfo.h"

namespace brenvale::testing {

// Holds every handler that waits on it until Open (or the gate's end).
class Gate {
 public:
  ~Gate() { Open(); }
  void Open() { signal_.Fire(); }
  void Wait() const { (void)signal_.Wait(base::Context::Background()); }

 private:
  base::Signal signal_;
};

inline void Answer(httplib::Response& res, const nlohmann::json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// The service's answer to a hand-off code: the gallery and, when given, the scene.
inline nlohmann::json HandoffJson(const std::string& gallery, const std::string& name,
                                  nlohmann::json scene = nullptr,
                                  nlohmann::json sceneName = nullptr) {
  return {{"accountId", "acct-1"}, {"accountName", "Ana"}, {"galleryId", gallery},
          {"galleryName", name},   {"sceneId", scene},     {"sceneName", sceneName}};
}

// An upload link whose hand-off code is 64 times digit.
inline std::string HandoffLink(char digit) {
  return "brenvale-uploader://upload?handoff=" + std::string(64, digit);
}

inline nlohmann::json GalleryJson(const std::string& id, const std::string& title,
                                  std::vector<std::pair<std::string, std::string>> scenes = {},
                                  const std::string& owner = "Ana Brandt") {
  nlohmann::json sections = nlohmann::json::array();
  for (const auto& [sceneID, sceneTitle] : scenes)
    sections.push_back({{"sectionId", sceneID}, {"title", sceneTitle}});
  return {{"galleryId", id}, {"title", title}, {"ownerName", owner}, {"sections", sections}};
}

inline nlohmann::json PageJson(std::vector<nlohmann::json> galleries,
                               const std::string& next = "") {
  nlohmann::json page{{"page", galleries}, {"isDone", next.empty()}};
  if (!next.empty()) page["continueCursor"] = next;
  return page;
}

class ScriptedService {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  ScriptedService() {
    server_.Route(
        "POST", "/api/gallery-uploader/confirm",
        [this](const httplib::Request& req, httplib::Response& res) { call(confirm_, req, res); });
    server_.Route(
        "GET", "/api/gallery-uploader/session",
        [this](const httplib::Request& req, httplib::Response& res) { call(session_, req, res); });
    server_.Route("GET", "/api/gallery-plugin/destinations",
                  [this](const httplib::Request& req, httplib::Response& res) {
                    call(galleries_, req, res);
                  });
    server_.Route("POST", "/api/gallery-uploader/destination",
                  [this](const httplib::Request& req, httplib::Response& res) {
                    call(destination_, req, res);
                  });
    server_.Route("POST", "/api/gallery-uploader/disconnect",
                  [this](const httplib::Request& req, httplib::Response& res) {
                    call(disconnect_, req, res);
                  });
    Confirm([](const httplib::Request&, httplib::Response& res) { Answer(res, LiveSession()); });
    Session([](const httplib::Request&, httplib::Response& res) { Answer(res, LiveSession()); });
    Disconnect([](const httplib::Request&, httplib::Response& res) {
      Answer(res, nlohmann::json::object());
    });
    Galleries([](const httplib::Request&, httplib::Response& res) { Answer(res, PageJson({})); });
  }

  // Runs before the server stops: tests end their window here, so that none of its
  // kept-alive connections holds the server's end.
  std::function<void()> beforeStop;
  ~ScriptedService() {
    if (beforeStop) beforeStop();
  }

  static std::string Token() { return buildinfo::TokenPrefix() + std::string(64, 'a'); }
  static nlohmann::json LiveSession() {
    return {{"accountId", "acct-1"},
            {"accountName", "Ana"},
            {"expiresAt", base::UnixMillis() + 3'600'000}};
  }

  void Confirm(Handler h) { set(confirm_, std::move(h)); }
  void Session(Handler h) { set(session_, std::move(h)); }
  void Galleries(Handler h) { set(galleries_, std::move(h)); }
  void Destination(Handler h) { set(destination_, std::move(h)); }
  void Disconnect(Handler h) { set(disconnect_, std::move(h)); }

  // The listing pages by the cursor asked for ("" for the first).
  void Pages(std::map<std::string, nlohmann::json> pages) {
    Galleries([pages](const httplib::Request& req, httplib::Response& res) {
      auto it = pages.find(req.get_param_value("cursor"));
      if (it == pages.end()) return Answer(res, {{"error", "no such page"}}, 404);
      Answer(res, it->second);
    });
  }

  // Requests whose target starts with prefix, in arrival order.
  std::vector<api::testing::Recorded> Requests(const std::string& prefix) const {
    std::vector<api::testing::Recorded> out;
    for (auto& r : server_.requests())
      if (r.path.rfind(prefix, 0) == 0) out.push_back(r);
    return out;
  }

  // The hand-off code each destination request asked for, in order.
  std::vector<std::string> HandoffsAsked() const {
    std::vector<std::string> codes;
    for (const auto& r : Requests("/api/gallery-uploader/destination"))
      codes.push_back(nlohmann::json::parse(r.body)["handoff"].get<std::string>());
    return codes;
  }

  std::string origin() const { return server_.origin(); }
  api::testing::TestServer& server() { return server_; }

 private:
  void set(Handler& slot, Handler h) {
    std::lock_guard lock(mu_);
    slot = std::move(h);
  }
  void call(const Handler& slot, const httplib::Request& req, httplib::Response& res) {
    Handler h;
    {
      std::lock_guard lock(mu_);
      h = slot;
    }
    h(req, res);
  }

  std::mutex mu_;
  Handler confirm_, session_, galleries_, destination_, disconnect_;
  api::testing::TestServer server_;  // last: stopped before the handlers go
};

}  // namespace brenvale::testing
