// Reading the desktop's font configuration while the window system is set up.
#pragma once

#include <thread>

namespace brenvale::app {

// The first text a window lays out makes the font library read its configuration: a few
// dozen XML files, several milliseconds on the UI thread before anything can be shown.
// Reading it on a thread of its own overlaps that with the application's set-up. The
// library keeps one configuration per process, so the toolkit finds it already read.
class FontsAhead {
 public:
  // Starts the reading.
  FontsAhead();
  // Waits for the reading to end, so that the toolkit's first text does not read the
  // configuration a second time beside it.
  ~FontsAhead();

  FontsAhead(const FontsAhead&) = delete;
  FontsAhead& operator=(const FontsAhead&) = delete;

  void Wait();

 private:
  std::thread reader_;
};

}  // namespace brenvale::app
