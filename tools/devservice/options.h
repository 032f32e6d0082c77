// Command-line options of brenvale-devservice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "devservice/faults.h"

namespace brenvale::devservice {

struct Options {
  std::string listen_host = "127.0.0.1";  // always a loopback address
  int listen_port = 0;                    // 0: the system chooses
  std::string state_file;                 // empty: state lives in memory only
  std::string seed_file;                  // empty: the built-in sample
  int page_size = 25;
  bool auto_approve = false;
  int64_t session_ttl_ms = 30LL * 24 * 3600 * 1000;
  int64_t pairing_ttl_ms = 10LL * 60 * 1000;
  int poll_interval_seconds = 2;
  int64_t part_url_ttl_ms = 15LL * 60 * 1000;
  int64_t handoff_ttl_ms = 24LL * 3600 * 1000;
  int64_t processing_ms = 0;  // how long a completed upload stays "processing"
  FaultConfig faults;
  uint64_t fault_seed = 1;
};

// Parses argv (without the program name). Errors name the offending option.
base::Result<Options> ParseOptions(const std::vector<std::string>& args);

// A duration such as "90", "90s", "15m", "12h" or "30d" (plain numbers are seconds),
// in milliseconds.
base::Result<int64_t> ParseDuration(const std::string& text);

// Splits "HOST:PORT" and accepts only loopback hosts: 127.0.0.1, localhost, [::1].
base::Error ParseListen(const std::string& text, std::string* host, int* port);

extern const char kUsage[];

}  // namespace brenvale::devservice
