// The texts of a batch of uploads the account measures (account/batch_meter.h): the
// progress line and what the batch's end notice says.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "account/batch_meter.h"

namespace brenvale::ui {

using account::BatchEnd;
using account::BatchMeter;
using account::BatchProgress;
using account::kSpeedGap;
using account::kSpeedSettle;
using account::kSpeedSpan;

// "12.4 of 86.0 MB", then " · 9.8 MB/s · about 7 minutes left" once a speed is known.
QString progressLine(int64_t sent, int64_t total, std::optional<double> bytesPerSecond);

// "30 photos uploaded to Weddings." or "28 photos uploaded. 2 need your attention."
QString batchEndText(const BatchEnd& end);

}  // namespace brenvale::ui
