// brenvale-devservice: the local development stand-in for the gallery service.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "devservice/options.h"
#include "devservice/seed.h"
#include "devservice/server.h"
#include "devservice/service.h"

using namespace brenvale;
using namespace brenvale::devservice;

// Options, catalog and stored state are settled before the port is opened. The exit code is 0
// after help or a finished run, 2 for bad options and 1 for other startup failures. svc is
// declared before server because routes keep a reference to it, so it is destroyed after the
// server.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // Sessions, parts and photo ids are all hashed: without libcrypto nothing works.
  if (auto hashed = base::Sha256Hex(""); !hashed.ok()) {
    std::fprintf(stderr, "brenvale-devservice: %s\n", hashed.error().Message().c_str());
    return 1;
  }
  auto options = ParseOptions(args);
  if (!options.ok()) {
    std::fprintf(stderr, "brenvale-devservice: %s\n%s", options.error().Message().c_str(), kUsage);
    return 2;
  }
  auto catalog = options->seed_file.empty() ? base::Result<Catalog>(SampleCatalog())
                                            : LoadSeed(options->seed_file);
  if (!catalog.ok()) {
    std::fprintf(stderr, "brenvale-devservice: %s\n", catalog.error().Message().c_str());
    return 1;
  }
  std::unique_ptr<BlobStore> blobs = MemoryBlobStore();
  if (!options->state_file.empty()) {
    auto folder = FolderBlobStore(options->state_file + ".blobs");
    if (!folder.ok()) {
      std::fprintf(stderr, "brenvale-devservice: %s\n", folder.error().Message().c_str());
      return 1;
    }
    blobs = std::move(*folder);
  }
  Service svc(*options, std::move(*catalog), std::move(blobs));
  if (auto err = svc.Open()) {
    std::fprintf(stderr, "brenvale-devservice: %s\n", err.Message().c_str());
    return 1;
  }

  // Interrupt and terminate are taken by one thread that stops the server; every other
  // thread keeps them blocked.
  sigset_t stop_signals;
  // New threads inherit the signal mask, so it is set before the server and the stopper exist. A
  // stop signal that arrives during the rest of startup stays pending until sigwait takes it.
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto server = BuildServer(svc);
  const std::string& host = options->listen_host;
  int port = options->listen_port;
  if (port == 0) {
    port = server->bind_to_any_port(host);
  } else if (!server->bind_to_port(host, port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "brenvale-devservice: cannot listen on %s:%d\n", host.c_str(),
                 options->listen_port);
    return 1;
  }
  // Uses the port actually bound, since a requested port 0 lets the system choose one. An IPv6
  // address needs brackets in a URL.
  const std::string origin =
      (host == "::1" ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port);
  svc.set_origin(origin);
  std::printf("%s\n", origin.c_str());
  // A piped stdout is buffered, so without the flush a program waiting for the address might not
  // see it while the server runs.
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server->stop();
  });
  server->listen_after_bind();
  // The listener can end without a signal (a failed accept); wake the stopper then.
  kill(getpid(), SIGTERM);
  // After a stop by signal, the SIGTERM just sent finds no waiter; being blocked here, it stays
  // pending and does not kill the process before it returns 0.
  stopper.join();
  return 0;
}
