// Opening the journal while the window system is still being set up.
#pragma once

#include <string>

#include "ui/startup.h"

namespace brenvale::app {

// Starts opening the journal of dataDir on a task of its own and returns the start-up
// screen's open operation: its first call takes that opening's outcome (waiting for it
// when needed), later calls ("Try again") open afresh. Dropping the operation waits for
// the opening and closes what it opened.
ui::QueueStartup::OpenFn OpenJournalAhead(const std::string& dataDir);

}  // namespace brenvale::app
