// Background work whose result the window shows: work runs on a worker, then apply
// takes its result on the UI thread, unless the window has started closing by then. A
// result posted to a window already destroyed is dropped with the post.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "ui/dispatch.h"

namespace brenvale::ui {

// run starts counted background work (and drops it once the window closes); closing
// tells on the UI thread whether the window is shutting down. Work and apply, and work's
// result, are copied into the posts, so they must be copyable.
template <typename Work, typename Apply>
void RunThenApply(const std::function<void(std::function<void()>)>& run, Dispatch dispatch,
                  std::function<bool()> closing, Work work, Apply apply) {
  run([dispatch = std::move(dispatch), closing = std::move(closing), work = std::move(work),
       apply = std::move(apply)]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      dispatch([closing, apply]() mutable {
        if (!closing()) apply();
      });
    } else {
      dispatch([closing, apply, result = work()]() mutable {
        if (!closing()) apply(std::move(result));
      });
    }
  });
}

}  // namespace brenvale::ui
