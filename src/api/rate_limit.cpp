#include "api/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace brenvale::api {

namespace {

// The bucket holds at most a quarter second of the rate (and never less than one
// grant): a transfer that waited may catch up that much, no more.
double capacity(int64_t rate) {
  return std::max(static_cast<double>(rate) / 4, static_cast<double>(RateLimit::kMinGrant));
}

}  // namespace

RateLimit::RateLimit(base::Clock& clock) : clock_(clock) {}

void RateLimit::SetBytesPerSecond(int64_t rate) {
  std::lock_guard lock(mu_);
  const int64_t now = clock_.Now().UnixNanos();
  if (rate_ > 0) refill(now);
  rate_ = std::max<int64_t>(0, rate);
  refilled_ = now;
  tokens_ = std::min(tokens_, capacity(rate_));
}

int64_t RateLimit::BytesPerSecond() const {
  std::lock_guard lock(mu_);
  return rate_;
}

void RateLimit::refill(int64_t now) {
  if (now > refilled_) {
    tokens_ = std::min(capacity(rate_), tokens_ + static_cast<double>(now - refilled_) *
                                                      static_cast<double>(rate_) / 1e9);
  }
  refilled_ = now;
}

RateLimit::Grant RateLimit::Take(size_t want) {
  std::lock_guard lock(mu_);
  if (rate_ <= 0 || want == 0) return {want, base::Duration(0)};
  refill(clock_.Now().UnixNanos());
  const double needed = static_cast<double>(std::min(want, kMinGrant));
  if (tokens_ < needed) {
    const double nanos = (needed - tokens_) * 1e9 / static_cast<double>(rate_);
    return {0, base::Duration(static_cast<int64_t>(std::ceil(nanos)))};
  }
  const size_t granted = std::min(want, static_cast<size_t>(tokens_));
  tokens_ -= static_cast<double>(granted);
  return {granted, base::Duration(0)};
}

}  // namespace brenvale::api
