/*
 * Turns counts, sizes, intake results and upload records into sentences in the user's language.
 * The small number helpers feed the sentence builders, so digit grouping and plural forms come out
 * alike throughout. Both intake entry points reduce their input to the same figures and share one
 * builder. Numbers follow the default QLocale and wording the installed translators, so both must
 * be set up before these functions are called.
 */
#include "ui/texts.h"

#include <QLocale>

#include <algorithm>
#include <limits>

#include "ui/translation.h"

namespace brenvale::ui {
namespace {

// Qt's plural counts are ints; no list comes near their limit.
int pluralOf(int64_t count) {
  // Clamping before the cast keeps a huge count from wrapping: 3,000,000,000 becomes 2,147,483,647
  // and not a negative number. Only the number handed to the plural lookup is limited this way.
  return static_cast<int>(
      std::clamp<int64_t>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// Decimal megabytes, not mebibytes: 16,800,000 bytes gives "16.8".
QString megabytes(int64_t bytes) { return decimal(static_cast<double>(bytes) / 1e6); }

QString decimal(double value) {
  // Sizes and speeds have never been grouped: "5000.0 MB".
  QLocale locale;
  // The option is added to this local copy, so the default locale that countText uses keeps its
  // grouping.
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', 1);
}

QString countText(int64_t count) { return QLocale().toString(static_cast<qlonglong>(count)); }

QString photosText(int64_t count) { return Texts::tr("%Ln photo(s)", nullptr, pluralOf(count)); }

QString intakeSummaryText(int64_t added, const source::Summary& summary, int64_t notAdded) {
  return intakeFiguresText(account::intakeFigures(added, summary, notAdded));
}

QString intakeResultText(const account::IntakeOutcome& outcome) {
  return intakeFiguresText(account::intakeFigures(outcome));
}

QString intakeFiguresText(const account::IntakeFigures& f) {
  // Stopped and failed intakes report only what was added and return at once. A finished one goes
  // on to collect the sentences below.
  switch (f.end) {
    case account::IntakeFigures::End::kStopped:
      return Texts::tr("Stopped adding photos. %1 added.").arg(photosText(f.added));
    case account::IntakeFigures::End::kFailed:
      return Texts::tr(
                 "Added %1. Could not add the remaining files. Check free space and folder "
                 "access.")
          .arg(photosText(f.added));
    case account::IntakeFigures::End::kDone:
      break;
  }
  // Each further sentence joins only when its count is above zero. With 12 added, 3 already added
  // and 1 skipped, the result is "Added 12 photos. 3 already added. Skipped 1 other file."
  QString text = Texts::tr("Added %1.").arg(photosText(f.added));
  if (f.alreadyAdded > 0) {
    text += QLatin1Char(' ') + Texts::tr("%1 already added.").arg(countText(f.alreadyAdded));
  }
  if (f.notAdded > 0) {
    text += QLatin1Char(' ') +
            Texts::tr("%1 not added (added before under another name).").arg(countText(f.notAdded));
  }
  if (f.skipped > 0) {
    text +=
        QLatin1Char(' ') + Texts::tr("Skipped %Ln other file(s).", nullptr, pluralOf(f.skipped));
  }
  if (f.unreadable > 0) {
    text += QLatin1Char(' ') + Texts::tr("%1 could not be read.").arg(countText(f.unreadable));
  }
  if (f.misnamed > 0) {
    text += QLatin1Char(' ') +
            Texts::tr("%Ln have names that are not valid text. Rename them, then add them again.",
                      nullptr, pluralOf(f.misnamed));
  }
  return text;
}

QString handedOverItems(int64_t files, int64_t folders) {
  const QString folderText = Texts::tr("%Ln folder(s)", nullptr, pluralOf(folders));
  // The folder test comes first, so zero of both reads as zero photos.
  if (folders == 0) return photosText(files);
  if (files == 0) return folderText;
  return Texts::tr("%1 and %2", "photos and folders").arg(photosText(files), folderText);
}

QString uploadDetail(const journal::ListedJob& job) {
  // Nothing else of a damaged record can be trusted, its control included: the row
  // says what it is and what to do.
  if (job.Damaged) return shown(job.Message);
  QString state = job.Message.empty() ? Texts::tr("Waiting to upload") : shown(job.Message);
  // A pending control replaces the stored message, but not once the job is complete: a pause that
  // came too late must not make a finished upload look paused.
  if (job.Control == journal::ControlPause && job.State != journal::StateComplete) {
    state = Texts::tr("Paused");
  }
  if (job.Control == journal::ControlCancel && job.State != journal::StateCancelled &&
      job.State != journal::StateComplete) {
    state = Texts::tr("Cancelling");
  }
  // The four-argument arg fills the placeholders in one pass, so a gallery name that itself
  // contains "%2" is left as it is.
  return Texts::tr("%1 · %2 / %3 MB · %4", "destination · uploaded / size · state")
      .arg(QString::fromStdString(destinationName(job.DestinationName, job.GalleryID, "")),
           megabytes(job.UploadedBytes), megabytes(job.Bytes), state);
}

std::string elide(const std::string& text, size_t max_points) {
  // Count code points by their lead bytes; the text is UTF-8.
  size_t points = 0;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls on the lead byte of the last point that has to make way for the ellipsis, so
    // no character is split. For "abcdef" and a limit of 4, cut is 3 and the result is "abc…". A
    // limit of 0 returns the text whole.
    if (points == max_points - 1) cut = i;
    ++points;
  }
  if (points <= max_points || max_points == 0) return text;
  return text.substr(0, cut) + "…";
}

}  // namespace brenvale::ui
