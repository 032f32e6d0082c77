// The window's count and name texts, as plain functions so that they are checked as
// tables without a display.
#pragma once

#include <cstdint>
#include <string>

#include "journal/listed_job.h"
#include "source/scan.h"

namespace brenvale::ui {

// Decimal with "," between groups of three digits: 1234567 → "1,234,567".
std::string formatCount(int64_t count);

// "1 photo", otherwise formatCount followed by " photos" ("0 photos").
std::string photos(int64_t count);
// Handed-over photos by what they are: "12 photos", "1 folder", "3 photos and 2 folders".
std::string handedOverItems(int64_t files, int64_t folders);

// What an intake added, already had, skipped and could not read, as one sentence
// list: "Added 1 photo. 2 already added. Skipped 1 other file. 2 could not be read."
std::string intakeSummary(int64_t added, const source::Summary& summary);

// The name, or the gallery id when the name is empty, followed by " / " and the scene
// name when there is one.
std::string destinationName(const std::string& name, const std::string& gallery,
                            const std::string& sceneName);

// A list row's second line: destination · uploaded / size in MB · state, e.g.
// "Weddings / Ceremony · 16.8 / 20.0 MB · Waiting to upload". A damaged record's line
// is its message alone.
std::string uploadDetail(const journal::ListedJob& job);

// text cut to its first max_points - 1 code points followed by "…" when it has more
// than max_points code points.
std::string elide(const std::string& text, size_t max_points);

}  // namespace brenvale::ui
