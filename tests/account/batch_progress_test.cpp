// The batch the account counts from the lists of its jobs, which the window's progress
// line and the status command both read: one owner's lists carry a batch to its end,
// and a list of another account or engine starts it again instead of ending it.
#include <gtest/gtest.h>

#include "account/account_fixture.h"

namespace brenvale::account {
namespace {

journal::ListedJob row(const std::string& id, const std::string& state, int64_t uploaded) {
  journal::ListedJob job;
  job.ID = id;
  job.State = state;
  job.Bytes = 10'000'000;
  job.UploadedBytes = uploaded;
  job.DestinationName = "Weddings";
  return job;
}

class BatchProgressTest : public testing::AccountTest {};

TEST_F(BatchProgressTest, OneOwnersListsCarryTheBatchAndAnotherOwnerStartsItAgain) {
  Account& a = make("http://127.0.0.1:1");
  const base::Time t = base::Time::FromUnixMillis(1'800'000'000'000);
  const auto other = std::make_shared<int>(0);
  const Account::UploadsOwner ana{"acct-1", "https://a", {}};
  // Another engine of the same account: the owner's engine identity differs.
  const Account::UploadsOwner anaAgain{"acct-1", "https://a",
                                       std::shared_ptr<queue::Engine>(other, nullptr)};
  const Account::UploadsOwner ben{"acct-2", "https://a", {}};

  EXPECT_FALSE(a.Batch().Uploading) << "nothing observed yet";
  a.ObserveBatch(ana, {row("a", "uploading", 4'000'000), row("b", "queued", 0)}, t);
  BatchProgress seen = a.Batch();
  EXPECT_TRUE(seen.Uploading);
  EXPECT_EQ(seen.Sent, 4'000'000);
  EXPECT_EQ(seen.Total, 20'000'000);

  struct Case {
    const char* what;
    Account::UploadsOwner owner;
  };
  for (const Case& c : {Case{"another account", ben}, Case{"another engine", anaAgain}}) {
    SCOPED_TRACE(c.what);
    a.ObserveBatch(ana, {row("a", "uploading", 4'000'000), row("b", "queued", 0)}, t);
    // Even a list with the batch's ids, all finished, is another batch's: this one was
    // cut short, not ended.
    const BatchProgress cut = a.ObserveBatch(
        c.owner, {row("a", "complete", 10'000'000), row("b", "complete", 10'000'000)}, t);
    EXPECT_FALSE(cut.Ended);
    EXPECT_EQ(a.Batch().Total, 0);
    EXPECT_FALSE(a.Batch().Uploading);
  }

  a.ObserveBatch(ana, {row("a", "uploading", 4'000'000), row("b", "queued", 0)}, t);
  const BatchProgress ended =
      a.ObserveBatch(ana, {row("a", "complete", 10'000'000), row("b", "complete", 10'000'000)}, t);
  ASSERT_TRUE(ended.Ended);
  EXPECT_EQ(*ended.Ended, (BatchEnd{2, 0, "Weddings"}));
  EXPECT_EQ(a.Batch().Ended, ended.Ended) << "the status reads what the window was told";
}

}  // namespace
}  // namespace brenvale::account
