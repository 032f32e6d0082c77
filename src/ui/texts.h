// The window's count and name texts in the user's language, as plain functions so that
// they are checked as tables without a display. Numbers follow the default locale
// (InstallTranslations sets it), plural forms the catalogue.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "account/intake.h"
#include "journal/listed_job.h"
#include "source/scan.h"

namespace brenvale::ui {

// The gallery and scene a job goes to, as the Qt-free packages name it.
using account::destinationName;

// A count with the locale's digit grouping: "1,234".
QString countText(int64_t count);

// Bytes as megabytes with one decimal, and any size or speed: "16.8", "5000.0".
QString megabytes(int64_t bytes);
QString decimal(double value);

// "1 photo", "1,234 photos".
QString photosText(int64_t count);

// What an intake did: "Added 12 photos. 3 already added. Skipped 1 other file.", or
// why it stopped; notAdded of the accepted photos have no job of their own path.
QString intakeSummaryText(int64_t added, const source::Summary& summary, int64_t notAdded = 0);
QString intakeResultText(const account::IntakeOutcome& outcome);
// The intake's sentence in the user's language: its own builder, as a catalogue looks
// up each part with its plural form, never the English sentence whole.
QString intakeFiguresText(const account::IntakeFigures& figures);

// Handed-over photos by what they are: "12 photos", "1 folder", "3 photos and 2 folders".
QString handedOverItems(int64_t files, int64_t folders);

// A list row's second line: destination · uploaded / size in MB · state, e.g.
// "Weddings / Ceremony · 16.8 / 20.0 MB · Waiting to upload". A damaged record's line
// is its message alone.
QString uploadDetail(const journal::ListedJob& job);

// text cut to its first max_points - 1 code points followed by "…" when it has more
// than max_points code points.
std::string elide(const std::string& text, size_t max_points);

}  // namespace brenvale::ui
