// Upload links as the system hands them over, and the activation socket's line that
// carries them from a second start to the running program.
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/activation.h"
#include "platform/url.h"

using namespace brenvale;

namespace {

void checkLink(std::string_view link) {
  auto code = platform::ParseURL(link);
  // A link either names a hand-off code of 64 characters or is refused.
  if (code.ok() && code->size() != 64) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkLink(text);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A unix socket's buffer holds far more than a line may be; what does not fit is cut.
  ssize_t sent = ::send(fds[1], text.data(), text.size(), MSG_NOSIGNAL);
  (void)sent;
  ::shutdown(fds[1], SHUT_WR);
  auto line = platform::activation::ReadLine(fds[0], wake);
  if (line.ok()) {
    if (line->size() >= platform::activation::kMaxLineBytes) std::abort();
    if (line->find('\n') != std::string::npos) std::abort();
    checkLink(*line);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(wake);
  return 0;
}
