// Starts this program again in the background, in a session of its own and without
// the caller's terminal, for a command that found no running copy to talk to.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace brenvale::app {

// Starts the program with args; the result tells whether the started copy still runs.
base::Result<std::function<bool()>> StartInBackground(const std::vector<std::string>& args);

}  // namespace brenvale::app
