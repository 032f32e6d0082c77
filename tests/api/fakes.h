// Test doubles for the connection: an in-memory credential store and a clock whose
// waits return at once after moving its time forward.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "api/credentials.h"
#include "api/errors.h"
#include "base/clock.h"

namespace brenvale::api::testing {

class MemoryCredentials : public Credentials {
 public:
  base::Result<std::string> Load(const base::Context&, const std::string& key) override {
    std::lock_guard lock(mu_);
    auto it = items_.find(key);
    if (it == items_.end()) return ErrNoCredential;
    return it->second;
  }
  base::Error Save(const base::Context&, const std::string& key,
                   const std::string& token) override {
    std::lock_guard lock(mu_);
    if (failSave) return base::Error::New("store refused");
    items_[key] = token;
    return {};
  }
  base::Error Delete(const base::Context&, const std::string& key) override {
    std::lock_guard lock(mu_);
    items_.erase(key);
    return {};
  }
  // For a test's own set-up and checks.
  base::Result<std::string> Load(const std::string& key) {
    return Load(base::Context::Background(), key);
  }
  base::Error Save(const std::string& key, const std::string& token) {
    return Save(base::Context::Background(), key, token);
  }
  bool Has(const std::string& key) {
    std::lock_guard lock(mu_);
    return items_.count(key) > 0;
  }

  bool failSave = false;

 private:
  std::mutex mu_;
  std::map<std::string, std::string> items_;
};

// Every wait is recorded and taken at once: the clock jumps by the waited time.
class SteppingClock : public base::Clock {
 public:
  SteppingClock() : now_(base::Time::Now()) {}
  base::Time Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  base::Error Sleep(const base::Context& ctx, base::Duration d, const base::Signal*) override {
    std::lock_guard lock(mu_);
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    now_ = base::Time::FromUnixNanos(now_.UnixNanos() + d.count(), now_.Offset());
    return ctx.Err();
  }
  std::vector<int64_t> waits;  // seconds

 private:
  mutable std::mutex mu_;
  base::Time now_;
};

}  // namespace brenvale::api::testing
