// A second uploader launch in its own process: acquires the data directory given as
// the first argument with the remaining arguments as links and reports on stdout, one
// line each, every link it delivered to itself ("link <text>") and the outcome
// ("owner", "handed off" or "error <text>").
#include <cstdio>
#include <string>
#include <vector>

#include "base/context.h"
#include "platform/instance.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> links(argv + 2, argv + argc);
  auto acquired = brenvale::platform::AcquireInstance(brenvale::base::Context::Background(),
                                                      argv[1], links, [](const std::string& line) {
                                                        std::printf("link %s\n", line.c_str());
                                                        std::fflush(stdout);
                                                        return true;
                                                      });
  if (!acquired.ok()) {
    std::printf("error %s\n", acquired.error().Message().c_str());
  } else if (acquired->owner) {
    std::printf("owner\n");
    if (auto err = acquired->instance->Close()) std::printf("error %s\n", err.Message().c_str());
  } else {
    std::printf("handed off\n");
  }
  return 0;
}
