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

#if defined(__SANITIZE_THREAD__)
// Qt's event queue hands a posted function over under locks that the thread sanitizer
// cannot see (Qt is not built with it). The hand-over is told to it at the last write
// on the posting side: the capture is moved into the slot object that Qt allocates, so
// that move announces it, keyed by the object's own address (which the call knows
// without reading anything), and the call takes it up before running.
class SanitizerHandOver {
 public:
  explicit SanitizerHandOver(std::function<void()> fn)
      : fn_(std::make_shared<std::function<void()>>(std::move(fn))) {
    __tsan_release(this);
  }
  SanitizerHandOver(const SanitizerHandOver& other) : fn_(other.fn_) { __tsan_release(this); }
  SanitizerHandOver(SanitizerHandOver&& other) noexcept : fn_(std::move(other.fn_)) {
    __tsan_release(this);
  }
  SanitizerHandOver& operator=(const SanitizerHandOver&) = delete;
  SanitizerHandOver& operator=(SanitizerHandOver&&) = delete;
  // Qt drops its last reference to the slot object on either thread (the poster's
  // reference may outlive the call), under a count the sanitizer cannot see: the end
  // of the call is told to the destruction the same way.
  ~SanitizerHandOver() { __tsan_acquire(this); }

  void operator()() const {
    auto* self = const_cast<SanitizerHandOver*>(this);
    __tsan_acquire(self);
    (*fn_)();
    __tsan_release(self);
  }

 private:
  std::shared_ptr<std::function<void()>> fn_;
};
#endif

// Posts fn to receiver's thread. Dropped silently when receiver is destroyed first.
inline void PostTo(QObject* receiver, std::function<void()> fn) {
#if defined(__SANITIZE_THREAD__)
  QMetaObject::invokeMethod(receiver, SanitizerHandOver(std::move(fn)), Qt::QueuedConnection);
#else
  QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
#endif
}

}  // namespace brenvale::ui
