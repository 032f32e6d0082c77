// The device approval page in a real headless Chromium, driven over WebDriver: the
// person sees the code, clicks Approve, and the device's poll is approved.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "e2e/devservice_process.h"
#include "e2e/service_http.h"
#include "support/loopback_port.h"
#include "support/temp_dir.h"

namespace brenvale::e2e {
namespace {

using nlohmann::json;

// Plays both sides of a pairing: the device's start and poll go over plain HTTP, while the
// approval goes through the page in a real browser. Driver owns the chromedriver child process and
// its output pipe, and WebDriverSession sends JSON commands to the port that Driver holds. The
// driver must be ready before the session is built, and the session's failure text must be empty
// before a command is sent. A machine where the browser cannot run skips the test instead of
// failing it.
constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kDriver = "/usr/bin/chromedriver";
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// chromedriver on a loopback port, ready once it says so on standard output.
class Driver {
 public:
  explicit Driver(int port) : port_(port) {
    int fds[2];
    // O_CLOEXEC closes both pipe ends at the exec, but the copy dup2 puts on standard output stays
    // open. If the pipe cannot be made, pid_ stays -1 and the destructor has nothing to stop.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::string bin = kDriver, port_arg = "--port=" + std::to_string(port);
    std::string allowed = "--allowed-ips=127.0.0.1";
    char* argv[] = {bin.data(), port_arg.data(), allowed.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      execv(argv[0], argv);
      // Reached only when execv fails; _exit skips the exit handlers and buffered output copied
      // from the parent.
      _exit(127);
    }
    // While the parent holds a write end, read cannot report end of file, so a driver that died
    // would cost the full poll timeout.
    close(fds[1]);
    std::string out;
    // Output is gathered because the ready line may be split over several reads. The 20 seconds
    // limit each wait for more output, not the whole start.
    while (out.find("started successfully") == std::string::npos) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 20'000) <= 0) break;
      char buf[512];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ready_ = out.find("started successfully") != std::string::npos;
    out_fd_ = fds[0];  // kept open so that later driver output never hits a closed pipe
  }
  ~Driver() {
    // The child is reaped before the pipe is closed, so what it writes while shutting down still
    // finds a reader's end open.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }
  bool ready() const { return ready_; }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool ready_ = false;
};

class WebDriverSession {
 public:
  WebDriverSession(int port, const std::string& profile)
      : http_("http://127.0.0.1:" + std::to_string(port)) {
    http_.set_read_timeout(60);
    json caps{{"capabilities",
               {{"alwaysMatch",
                 {{"browserName", "chrome"},
                  {"goog:chromeOptions",
                   {{"binary", kChromium},
                    {"args",
                     {"--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                      "--disable-background-networking", "--disable-component-update",
                      "--disable-sync", "--no-first-run", "--user-data-dir=" + profile}}}}}}}}};
    auto res = http_.Post("/session", caps.dump(), "application/json");
    if (!res) {
      failure_ = "no answer from chromedriver";
      return;
    }
    // With exceptions off, bad JSON becomes a discarded value, which fails is_object() and ends up
    // in failure_.
    json body = json::parse(res->body, nullptr, false);
    if (res->status != 200 || !body.is_object()) {
      failure_ = res->body.substr(0, 400);
      return;
    }
    id_ = body["value"].value("sessionId", "");
    if (id_.empty()) failure_ = res->body.substr(0, 400);
  }
  ~WebDriverSession() {
    if (!id_.empty()) http_.Delete("/session/" + id_);
  }
  const std::string& failure() const { return failure_; }

  json Call(const std::string& method, const std::string& path, const json& body = json::object()) {
    const std::string full = "/session/" + id_ + path;
    auto res =
        method == "GET" ? http_.Get(full) : http_.Post(full, body.dump(), "application/json");
    // A lost connection or an answer that is no object becomes an object with an error member.
    // Find and Text see neither an element key nor a string in it and return an empty string.
    if (!res) return json{{"error", "no answer"}};
    json out = json::parse(res->body, nullptr, false);
    return out.is_object() ? out["value"] : json{{"error", res->body}};
  }
  std::string Find(const std::string& css) {
    json v = Call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    return v.is_object() && v.contains(kElementKey) ? v[kElementKey].get<std::string>() : "";
  }
  std::string Text(const std::string& element) {
    json v = Call("GET", "/element/" + element + "/text");
    return v.is_string() ? v.get<std::string>() : "";
  }

 private:
  httplib::Client http_;
  std::string id_;
  std::string failure_;
};

TEST(ApprovalPageInBrowser, ClickingApproveCompletesThePairing) {
  if (access(kChromium, X_OK) != 0 || access(kDriver, X_OK) != 0)
    GTEST_SKIP() << "Chromium or chromedriver is not installed";
  DevServiceProcess svc({"--poll-interval", "1"});
  ServiceHttp http(svc.origin());
  // The page shows the first eight characters in upper case, so c0ffee12 is expected as C0FFEE12;
  // 56 more digits make up 64.
  const std::string request_id = "c0ffee12" + std::string(56, '4');
  const std::string verifier = Hex64('8');
  ASSERT_EQ(http.Post("/api/gallery-uploader/pairing/start",
                      {{"deviceName", "BRENVALE Uploader for Linux"},
                       {"requestId", request_id},
                       {"challenge", base::Sha256Hex(verifier).value()}})
                .status,
            200);

  Driver driver(brenvale::testing::FreeLoopbackPort());
  if (!driver.ready()) GTEST_SKIP() << "chromedriver did not start";
  // Destruction runs in reverse order: the session is deleted first, then the profile directory
  // goes, then the driver is stopped.
  brenvale::testing::TempDir profile;
  WebDriverSession browser(driver.port(), profile.path());
  if (!browser.failure().empty()) GTEST_SKIP() << "Chromium cannot run here: " << browser.failure();

  browser.Call("POST", "/url", {{"url", svc.origin() + "/uploader/connect?request=" + request_id}});
  const std::string code = browser.Find("#code");
  ASSERT_FALSE(code.empty()) << "the approval page shows the code";
  EXPECT_EQ(browser.Text(code), "C0FFEE12");
  const std::string approve = browser.Find("#approve");
  ASSERT_FALSE(approve.empty());
  EXPECT_EQ(browser.Text(approve), "Approve");
  browser.Call("POST", "/element/" + approve + "/click");
  // The click sends the form; the answer page replaces this one when it arrives.
  std::string heading;
  // While the page is being replaced, Find or Text may return an empty string, which only causes
  // another round. The deadline is computed once, before the first round.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       heading != "Device approved" && std::chrono::steady_clock::now() < until;) {
    heading = browser.Text(browser.Find("h1"));
  }
  EXPECT_EQ(heading, "Device approved");

  // This is the first poll of the request, so the one-second interval has no earlier poll to count
  // from.
  Answer poll = http.Post("/api/gallery-uploader/pairing/poll",
                          {{"requestId", request_id}, {"verifier", verifier}});
  EXPECT_EQ(poll.body["status"], "approved") << poll.raw;
  EXPECT_EQ(poll.body["accountId"], "acct-1001");
}

}  // namespace
}  // namespace brenvale::e2e
