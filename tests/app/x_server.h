// A private X server for a test: Xvfb on a display number it picks itself, ended with
// the test.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/process.h"

namespace brenvale::testing {

class XServer {
 public:
  XServer();

  // ":N", or "" when the server did not start.
  const std::string& display() const { return display_; }
  // Ends the server the way a session's end does.
  void End();
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return process_->Wait(timeout); }

 private:
  std::unique_ptr<Process> process_;
  std::string display_;
};

}  // namespace brenvale::testing
