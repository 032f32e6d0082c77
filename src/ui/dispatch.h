// The one hop from a background thread to the UI thread. Every result of background
// work reaches widgets through here; the posted function runs later on the thread of
// receiver and must re-check whether its result is still wanted.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace brenvale::ui {

using Dispatch = std::function<void(std::function<void()>)>;

// Posts fn to receiver's thread. Dropped silently when receiver is destroyed first.
inline void PostTo(QObject* receiver, std::function<void()> fn) {
#if defined(__SANITIZE_THREAD__)
  // Qt's event queue hands the function over under locks that the thread sanitizer
  // cannot see (Qt is not built with it); the hand-over is told to it here, so it still
  // checks everything the function touches.
  auto box = std::make_shared<std::function<void()>>(std::move(fn));
  __tsan_release(box.get());
  QMetaObject::invokeMethod(
      receiver,
      [box] {
        __tsan_acquire(box.get());
        (*box)();
      },
      Qt::QueuedConnection);
#else
  QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
#endif
}

}  // namespace brenvale::ui
