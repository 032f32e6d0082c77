// The bridge's callbacks into the window.
#include "ui/window.h"

namespace brenvale::ui {

// Until the bridge can take a snapshot of the connected session from the window,
// every request is answered as one that needs the account connected in the uploader.
lightroom::Options Window::LightroomOptions() {
  lightroom::Options options;
  options.Session = [](const base::Context&) -> base::Result<lightroom::Session> {
    return lightroom::ErrConnectionRequired;
  };
  options.ValidateDestination = [](const base::Context&, const lightroom::Session&,
                                   const std::string&,
                                   const std::string&) { return lightroom::ErrConnectionRequired; };
  options.CancelJob = [](const base::Context&, const std::string&) {
    return lightroom::ErrConnectionRequired;
  };
  return options;
}

}  // namespace brenvale::ui
