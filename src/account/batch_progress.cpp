/*
 * Keeps one meter's figures behind batchMu_, so that a reader gets what the last observed list
 * gave.
 */
#include "account/account.h"

namespace brenvale::account {

bool Account::UploadsOwner::Is(const UploadsOwner& other) const {
  return account == other.account && origin == other.origin && !engine.owner_before(other.engine) &&
         !other.engine.owner_before(engine);
}

BatchProgress Account::ObserveBatch(const UploadsOwner& owner,
                                    const std::vector<journal::ListedJob>& jobs, base::Time now) {
  std::lock_guard lock(batchMu_);
  if (!batchOwner_ || !batchOwner_->Is(owner)) {
    // Another owner's list starts with an empty meter, so its jobs never mix with the batch
    // before.
    batchOwner_ = owner;
    batchMeter_ = BatchMeter();
  }
  batch_ = batchMeter_.Observe(jobs, now);
  return batch_;
}

BatchProgress Account::Batch() const {
  std::lock_guard lock(batchMu_);
  return batch_;
}

}  // namespace brenvale::account
