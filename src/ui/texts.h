// The window's count and name texts, as plain functions so that they are checked as
// tables without a display.
#pragma once

#include <cstdint>
#include <string>

#include "account/intake.h"
#include "journal/listed_job.h"
#include "source/scan.h"

namespace brenvale::ui {

// The intake's counting texts, shared with the command channel.
using account::destinationName;
using account::formatCount;
using account::intakeSummary;
using account::photos;

// Handed-over photos by what they are: "12 photos", "1 folder", "3 photos and 2 folders".
std::string handedOverItems(int64_t files, int64_t folders);

// A list row's second line: destination · uploaded / size in MB · state, e.g.
// "Weddings / Ceremony · 16.8 / 20.0 MB · Waiting to upload". A damaged record's line
// is its message alone.
std::string uploadDetail(const journal::ListedJob& job);

// text cut to its first max_points - 1 code points followed by "…" when it has more
// than max_points code points.
std::string elide(const std::string& text, size_t max_points);

}  // namespace brenvale::ui
