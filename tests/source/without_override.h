// Runs a function on a thread that has given up the capabilities which let root ignore
// file permissions, so tests of unreadable files mean the same as root or as a user.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace brenvale::testing {

// Runs fn on a fresh thread without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH (only that
// thread loses them). Returns "" on success, else why permissions cannot be enforced.
inline std::string RunWithoutPermissionOverride(const std::function<void()>& fn) {
  std::string why;
  std::thread worker([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
      why = "cannot read this thread's capabilities";
      return;
    }
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    }
    if (::syscall(SYS_capset, &header, data) != 0) {
      why = "cannot drop this thread's capabilities";
      return;
    }
    fn();
  });
  worker.join();
  return why;
}

}  // namespace brenvale::testing
