// What every part of the window uses of it: the parent for its dialogs, the journal,
// the window's lifetime, counted background work, the hop back to the UI thread and
// the status line.
#pragma once

#include <QString>

#include <functional>

#include "base/context.h"
#include "journal/store.h"
#include "ui/dispatch.h"
#include "ui/run_then_apply.h"

class QWidget;

namespace brenvale::ui {

struct WindowServices {
  QWidget* window = nullptr;  // the parent of dialogs
  journal::Store* store = nullptr;
  base::Context ctx = base::Context::Background();  // ends when the window closes
  std::function<void(std::function<void()>)> run;   // counted background work
  Dispatch dispatch;                                // onto the UI thread
  std::function<void(const QString&)> message;      // the status line
  // Takes text off the status line if it still says it.
  std::function<void(const QString&)> retract;
  std::function<bool()> closing;  // the window is shutting down

  // work on a worker, then apply(its result) on the UI thread unless the window closes
  // first.
  template <typename Work, typename Apply>
  void runThenApply(Work work, Apply apply) const {
    RunThenApply(run, dispatch, closing, std::move(work), std::move(apply));
  }
};

}  // namespace brenvale::ui
