/*
 * Runs the HTTP accept loop on its own thread and wraps each handler, so that a request is
 * recorded and its waiters are woken before the handler answers.
 */
#include "test_server.h"

#include <stdexcept>

#include "support/loopback_port.h"

namespace brenvale::api::testing {

TestServer::TestServer() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server could not bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() before the accept loop runs would be lost; the loop starts at once.
  while (!server_.is_running()) std::this_thread::yield();
}

TestServer::~TestServer() {
  // Must come first: a handler still waiting in Hold would keep its request open, and the server
  // could not finish for the join.
  release_.Fire();
  server_.stop();
  thread_.join();
}

void TestServer::Route(const std::string& method, const std::string& pattern,
                       httplib::Server::Handler fn) {
  auto wrapped = [this, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
    {
      // Released before fn runs, so a handler blocked in Hold does not block requests() or other
      // recordings.
      std::lock_guard lock(mu_);
      requests_.push_back(Recorded{req.method, req.target, req.headers, req.body, req.remote_port});
    }
    arrived_.Wake();
    fn(req, res);
  };
  // Any other method registers nothing.
  if (method == "GET") server_.Get(pattern, wrapped);
  if (method == "POST") server_.Post(pattern, wrapped);
  if (method == "PUT") server_.Put(pattern, wrapped);
}

std::string TestServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<Recorded> TestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void TestServer::Hold() { (void)release_.Wait(base::Context::Background()); }

int ClosedPort() { return brenvale::testing::FreeLoopbackPort(); }

}  // namespace brenvale::api::testing
