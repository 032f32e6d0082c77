#include "app/fonts_ahead.h"

#include <fontconfig/fontconfig.h>

namespace brenvale::app {

FontsAhead::FontsAhead() : reader_([] { FcInit(); }) {}

FontsAhead::~FontsAhead() { Wait(); }

void FontsAhead::Wait() {
  if (reader_.joinable()) reader_.join();
}

}  // namespace brenvale::app
