// Background work whose result the window shows: the result arrives on the UI thread
// after the work ran elsewhere, and nothing is applied once the window is closing or
// gone.
#include "ui/run_then_apply.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/task_group.h"
#include "ui/ui_fixture.h"

namespace brenvale::ui {
namespace {

TEST(RunThenApply, TheResultReachesTheUIThreadUnlessTheWindowClosesFirst) {
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closing" : "open");
    base::TaskGroup workers;
    QObject receiver;
    int delivered = 0;
    std::atomic<QThread*> workThread = nullptr;
    std::optional<std::string> applied;
    QThread* appliedOn = nullptr;

    RunThenApply([&](std::function<void()> task) { workers.GoOrRunHere(task); },
                 [&](std::function<void()> post) {
                   PostTo(&receiver, [&delivered, post] {
                     post();
                     ++delivered;
                   });
                 },
                 [&] { return closing; },
                 [&] {
                   workThread = QThread::currentThread();
                   return std::string("report");
                 },
                 [&](std::string result) {
                   applied = std::move(result);
                   appliedOn = QThread::currentThread();
                 });
    ASSERT_TRUE(testing::WaitUntil([&] { return delivered == 1; }));
    workers.Wait();
    EXPECT_NE(workThread.load(), QThread::currentThread()) << "the work ran off the UI thread";
    if (closing) {
      EXPECT_FALSE(applied);
    } else {
      EXPECT_EQ(applied, "report");
      EXPECT_EQ(appliedOn, QThread::currentThread());
    }
  }
}

TEST(RunThenApply, WorkWithoutAResultIsFollowedByApplyAndAGoneReceiverDropsIt) {
  base::TaskGroup workers;
  auto receiver = std::make_unique<QObject>();
  std::atomic<int> worked = 0;
  int applied = 0;
  auto start = [&](QObject* to) {
    RunThenApply([&](std::function<void()> task) { workers.GoOrRunHere(task); },
                 [to](std::function<void()> post) { PostTo(to, std::move(post)); },
                 [] { return false; }, [&] { ++worked; }, [&] { ++applied; });
  };
  start(receiver.get());
  ASSERT_TRUE(testing::WaitUntil([&] { return applied == 1; }));

  // The receiver goes while the post is on its way: the work still ran, nothing is applied.
  start(receiver.get());
  workers.Wait();
  receiver.reset();
  QObject marker;
  bool markerRan = false;
  PostTo(&marker, [&] { markerRan = true; });
  ASSERT_TRUE(testing::WaitUntil([&] { return markerRan; }));
  EXPECT_EQ(worked, 2);
  EXPECT_EQ(applied, 1);
}

}  // namespace
}  // namespace brenvale::ui
