// A loopback object-storage stand-in for the part upload benchmark: accepts PUTs,
// counts and discards the bytes, answers 204. Writes its port to the file named by
// the first argument and serves until it is terminated.
#include <httplib.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: api_bench_sink PORT_FILE\n");
    return 2;
  }
  httplib::Server server;
  server.Put(".*", [](const httplib::Request&, httplib::Response& res,
                      const httplib::ContentReader& content) {
    size_t total = 0;
    content([&total](const char*, size_t n) {
      total += n;
      return true;
    });
    res.status = 204;
    res.set_header("X-Received", std::to_string(total));
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  {
    std::ofstream out(std::string(argv[1]) + ".tmp");
    out << port << "\n";
  }
  std::rename((std::string(argv[1]) + ".tmp").c_str(), argv[1]);
  return server.listen_after_bind() ? 0 : 1;
}
