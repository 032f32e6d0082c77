// The one hop from a background thread to the UI thread. Every result of background
// work reaches widgets through here; the posted function runs later on the thread of
// receiver and must re-check whether its result is still wanted.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace brenvale::ui {

using Dispatch = std::function<void(std::function<void()>)>;

// Posts fn to receiver's thread. Dropped silently when receiver is destroyed first.
inline void PostTo(QObject* receiver, std::function<void()> fn) {
  QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

}  // namespace brenvale::ui
