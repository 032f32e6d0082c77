/*
 * Chooses a delay and at most one failure for a request from the current settings, and converts
 * those settings from and to JSON. Decide spends counted faults first and falls back on the random
 * rates when those counters are at zero; TakeSlowDown spends a counter of its own. Counters are
 * decremented in config_ itself, so config() shows what remains, and callers must not run these
 * calls concurrently without a lock.
 */
#include "devservice/faults.h"

namespace brenvale::devservice {

namespace {

const base::Error ErrFaults = base::Error::New("invalid fault settings");

bool ValidRate(double r) { return r >= 0 && r <= 1; }

}  // namespace

// Rates of 0 and 1 are settled without drawing a number, so the seeded sequence advances for
// fractional rates alone.
bool Faults::Roll(double rate) {
  if (rate <= 0) return false;
  if (rate >= 1) return true;
  return std::uniform_real_distribution<double>(0, 1)(rng_) < rate;
}

FaultDecision Faults::Decide(const std::string& path) {
  FaultDecision d;
  // The admin routes stay reachable whatever the fault path, so faults can be undone.
  if (path.rfind(config_.path, 0) != 0 || path.rfind("/dev/", 0) == 0) return d;
  // The delay applies even when no failure is chosen below.
  d.latency_ms = config_.latency_ms;
  // The first match wins, and a later rate is rolled when the earlier ones have failed: with no
  // counters set, drop_rate 0.2 and error_rate 0.5, errors hit 0.8 * 0.5 = 0.4 of the requests.
  if (config_.drops > 0) {
    --config_.drops;
    d.action = FaultAction::kDrop;
  } else if (config_.unauthorized > 0) {
    --config_.unauthorized;
    d.action = FaultAction::kUnauthorized;
  } else if (config_.errors > 0) {
    --config_.errors;
    d.action = FaultAction::kError;
  } else if (Roll(config_.drop_rate)) {
    d.action = FaultAction::kDrop;
  } else if (Roll(config_.unauthorized_rate)) {
    d.action = FaultAction::kUnauthorized;
  } else if (Roll(config_.error_rate)) {
    d.action = FaultAction::kError;
  }
  // The timing is settled after the choice, so counted and random drops both follow drop_when.
  if (d.action == FaultAction::kDrop &&
      (config_.drop_when == "after" || (config_.drop_when == "either" && Roll(0.5)))) {
    d.action = FaultAction::kDropAfter;
  }
  if (d.action == FaultAction::kError) d.status = config_.error_status;
  if (d.action == FaultAction::kUnauthorized) d.status = 401;
  return d;
}

bool Faults::TakeSlowDown() {
  if (config_.slow_down <= 0) return false;
  --config_.slow_down;
  return true;
}

base::Result<FaultConfig> FaultConfigFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return ErrFaults;
  FaultConfig c;
  for (const auto& [key, v] : j.items()) {
    // Integers above INT64_MAX wrap to negative in get and so fail the lower bound, which is 0 or
    // more in each call below. A value such as 5.0 is refused because it is held as a float.
    auto as_int = [&](auto* out, int64_t lo, int64_t hi) {
      if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi) return false;
      *out = static_cast<std::remove_pointer_t<decltype(out)>>(v.get<int64_t>());
      return true;
    };
    auto as_rate = [&](double* out) {
      if (!v.is_number() || !ValidRate(v.get<double>())) return false;
      *out = v.get<double>();
      return true;
    };
    // Stays false for an unknown key, so a misspelt setting is refused instead of being ignored.
    bool ok = false;
    if (key == "path") {
      ok = v.is_string() && v.get<std::string>().rfind('/', 0) == 0;
      if (ok) c.path = v.get<std::string>();
    } else if (key == "latencyMs") {
      ok = as_int(&c.latency_ms, 0, 60'000);
    } else if (key == "errorRate") {
      ok = as_rate(&c.error_rate);
    } else if (key == "errorStatus") {
      ok = as_int(&c.error_status, 400, 599);
    } else if (key == "errors") {
      ok = as_int(&c.errors, 0, 1'000'000);
    } else if (key == "unauthorizedRate") {
      ok = as_rate(&c.unauthorized_rate);
    } else if (key == "unauthorized") {
      ok = as_int(&c.unauthorized, 0, 1'000'000);
    } else if (key == "dropRate") {
      ok = as_rate(&c.drop_rate);
    } else if (key == "drops") {
      ok = as_int(&c.drops, 0, 1'000'000);
    } else if (key == "dropWhen") {
      ok = v.is_string() && (v == "before" || v == "after" || v == "either");
      if (ok) c.drop_when = v.get<std::string>();
    } else if (key == "repeatCursor") {
      ok = v.is_boolean();
      if (ok) c.repeat_cursor = v.get<bool>();
    } else if (key == "slowDown") {
      ok = as_int(&c.slow_down, 0, 1'000'000);
    }
    if (!ok) return base::Errorf("{}: {}", ErrFaults, key);
  }
  return c;
}

// Uses the same keys that FaultConfigFromJson accepts, so settings within its ranges can be read
// out and sent back.
nlohmann::ordered_json FaultConfigToJson(const FaultConfig& c) {
  return {{"path", c.path},
          {"latencyMs", c.latency_ms},
          {"errorRate", c.error_rate},
          {"errorStatus", c.error_status},
          {"errors", c.errors},
          {"unauthorizedRate", c.unauthorized_rate},
          {"unauthorized", c.unauthorized},
          {"dropRate", c.drop_rate},
          {"drops", c.drops},
          {"dropWhen", c.drop_when},
          {"repeatCursor", c.repeat_cursor},
          {"slowDown", c.slow_down}};
}

}  // namespace brenvale::devservice
