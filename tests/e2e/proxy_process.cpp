#include "e2e/proxy_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "support/loopback_port.h"

namespace brenvale::e2e {

namespace {

constexpr char kLogName[] = "proxy.log";
constexpr char kReady[] = "Accepting connections";
constexpr char kRequest[] = "]: Request (file descriptor ";

}  // namespace

ProxyProcess::ProxyProcess() : ProxyProcess(Options{}) {}

ProxyProcess::ProxyProcess(Options options) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The port may be taken between choosing it and the proxy binding it: then another.
    if (start(options, brenvale::testing::FreeLoopbackPort())) return;
  }
  ADD_FAILURE() << "tinyproxy did not start; its log:\n"
                << brenvale::testing::ReadFile(dir_ / kLogName);
}

bool ProxyProcess::start(const Options& options, int port) {
  const std::string log = dir_ / kLogName;
  unlink(log.c_str());
  std::ostringstream conf;
  conf << "Port " << port << "\nListen 127.0.0.1\nTimeout 120\nLogLevel Info\n"
       << "LogFile \"" << log << "\"\nMaxClients 32\n";
  if (!options.user.empty())
    conf << "BasicAuth " << options.user << " " << options.password << "\n";
  const std::string confPath = dir_.WriteFile("tinyproxy.conf", conf.str());

  // Readiness is a line in the log: watch the folder for it to be written.
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  inotify_add_watch(watch, dir_.path().c_str(), IN_CREATE | IN_MODIFY);
  pid_ = fork();
  if (pid_ == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    execlp("tinyproxy", "tinyproxy", "-d", "-c", confPath.c_str(), nullptr);
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    ready = brenvale::testing::ReadFile(log).find(kReady) != std::string::npos;
    if (ready) break;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    // Woken by the log growing; the time-out only notices a proxy that ended.
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char events[4096];
      while (read(watch, events, sizeof events) > 0) {
      }
    }
  }
  close(watch);
  if (!ready) {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return false;
  }
  port_ = port;
  return true;
}

ProxyProcess::~ProxyProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string ProxyProcess::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ProxyProcess::Requests() const {
  std::istringstream log(brenvale::testing::ReadFile(dir_ / kLogName));
  std::string line, out;
  while (std::getline(log, line)) {
    auto at = line.find(kRequest);
    if (at == std::string::npos) continue;
    auto colon = line.find(": ", at + sizeof kRequest - 1);
    if (colon == std::string::npos) continue;
    std::string request = line.substr(colon + 2);
    // "PUT http://… HTTP/1.1" reads "PUT http://…".
    if (auto version = request.rfind(" HTTP/"); version != std::string::npos) {
      request.resize(version);
    }
    out += request + "\n";
  }
  return out;
}

}  // namespace brenvale::e2e
