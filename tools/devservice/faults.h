// Fault injection: slow, failing, unauthorised and dropped answers, and cursors that
// never advance, so that clients can be tried against a misbehaving service.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace brenvale::devservice {

struct FaultConfig {
  std::string path = "/api/";  // faults apply to requests whose path starts with this
  int64_t latency_ms = 0;
  double error_rate = 0;  // share of requests answered error_status
  int error_status = 503;
  int errors = 0;  // the next N requests answered error_status
  double unauthorized_rate = 0;
  int unauthorized = 0;  // the next N requests answered 401
  double drop_rate = 0;
  int drops = 0;  // the next N requests lose their connection mid-answer
  // When a dropped request loses its connection: "before" it is carried out, "after"
  // it was carried out (the client cannot tell that it took effect), or "either" at
  // random.
  std::string drop_when = "before";
  bool repeat_cursor = false;
  int slow_down = 0;  // the next N pairing polls answered "slow_down"
};

enum class FaultAction { kNone, kError, kUnauthorized, kDrop, kDropAfter };

struct FaultDecision {
  int64_t latency_ms = 0;
  FaultAction action = FaultAction::kNone;
  int status = 0;
};

class Faults {
 public:
  explicit Faults(FaultConfig config = {}, uint64_t seed = 1) : config_(config), rng_(seed) {}

  const FaultConfig& config() const { return config_; }
  void Set(FaultConfig config) { config_ = std::move(config); }

  // What happens to one request to path; counted faults are used up here.
  FaultDecision Decide(const std::string& path);
  // True when this pairing poll is to be answered "slow_down" (uses one up).
  bool TakeSlowDown();

 private:
  bool Roll(double rate);

  FaultConfig config_;
  std::mt19937_64 rng_;
};

// The JSON form used by /dev/faults; members absent from the input keep defaults.
base::Result<FaultConfig> FaultConfigFromJson(const nlohmann::json& j);
nlohmann::ordered_json FaultConfigToJson(const FaultConfig& c);

}  // namespace brenvale::devservice
