#include "app/fonts_ahead.h"

#include <fontconfig/fontconfig.h>

#include "base/thread_start.h"

namespace brenvale::app {

// Without a thread the toolkit reads the configuration itself when it first needs it.
FontsAhead::FontsAhead() {
  if (auto started = base::StartThread([] { FcInit(); }); started.ok()) {
    reader_ = std::move(*started);
  }
}

FontsAhead::~FontsAhead() { Wait(); }

void FontsAhead::Wait() {
  if (reader_.joinable()) reader_.join();
}

}  // namespace brenvale::app
