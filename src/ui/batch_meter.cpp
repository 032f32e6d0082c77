/*
 * Turns byte counts, a speed and a batch's result into translated sentences. progressLine starts
 * with the megabytes and adds the speed and timeLeft's wording only for a speed above zero;
 * batchEndText chooses its sentence by whether photos need attention, then by whether a
 * destination is known.
 */
#include "ui/batch_meter.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

#include "ui/texts.h"
#include "ui/translation.h"

namespace brenvale::ui {

namespace {

QString timeLeft(double seconds) {
  if (seconds < 60) return Texts::tr("less than a minute left");
  const auto minutes = static_cast<int>(std::llround(seconds / 60));
  // Minutes are rounded before this test: 5,370 seconds is 89.5, rounds to 90 and so reads as
  // about 1 hour.
  if (minutes < 90) return Texts::tr("about %Ln minute(s) left", nullptr, minutes);
  // A stalled link can promise years; the count stays within Qt's plural int.
  const auto hours = static_cast<int>(std::min(std::llround(seconds / 3600), 1'000'000'000LL));
  return Texts::tr("about %Ln hour(s) left", nullptr, hours);
}

}  // namespace

QString progressLine(int64_t sent, int64_t total, std::optional<double> bytesPerSecond) {
  QString line = Texts::tr("%1 of %2 MB").arg(megabytes(sent), megabytes(total));
  if (!bytesPerSecond || *bytesPerSecond <= 0) return line;
  // More sent than the total counts as nothing left, so the time never turns negative.
  const int64_t left = std::max<int64_t>(total - sent, 0);
  return Texts::tr("%1 · %2 MB/s · %3", "sent of total · speed · time left")
      .arg(line, decimal(*bytesPerSecond / 1e6),
           timeLeft(static_cast<double>(left) / *bytesPerSecond));
}

QString batchEndText(const BatchEnd& end) {
  const QString uploaded = photosText(end.Uploaded);
  if (end.Attention > 0) {
    return Texts::tr("%1 uploaded. %Ln need(s) your attention.", nullptr,
                     static_cast<int>(std::min<int64_t>(end.Attention, 1'000'000'000)))
        .arg(uploaded);
  }
  if (!end.Destination.empty()) {
    return Texts::tr("%1 uploaded to %2.").arg(uploaded, QString::fromStdString(end.Destination));
  }
  return Texts::tr("%1 uploaded.").arg(uploaded);
}

}  // namespace brenvale::ui
