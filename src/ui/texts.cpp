#include "ui/texts.h"

#include <fmt/format.h>

namespace brenvale::ui {

std::string handedOverItems(int64_t files, int64_t folders) {
  const std::string folderText = folders == 1 ? "1 folder" : formatCount(folders) + " folders";
  if (folders == 0) return photos(files);
  if (files == 0) return folderText;
  return photos(files) + " and " + folderText;
}

std::string uploadDetail(const journal::ListedJob& job) {
  // Nothing else of a damaged record can be trusted, its control included: the row
  // says what it is and what to do.
  if (job.Damaged) return job.Message;
  std::string state = job.Message.empty() ? "Waiting to upload" : job.Message;
  if (job.Control == journal::ControlPause && job.State != journal::StateComplete) {
    state = "Paused";
  }
  if (job.Control == journal::ControlCancel && job.State != journal::StateCancelled &&
      job.State != journal::StateComplete) {
    state = "Cancelling";
  }
  return fmt::format(
      "{} · {:.1f} / {:.1f} MB · {}", destinationName(job.DestinationName, job.GalleryID, ""),
      static_cast<double>(job.UploadedBytes) / 1e6, static_cast<double>(job.Bytes) / 1e6, state);
}

std::string elide(const std::string& text, size_t max_points) {
  // Count code points by their lead bytes; the text is UTF-8.
  size_t points = 0;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (points == max_points - 1) cut = i;
    ++points;
  }
  if (points <= max_points || max_points == 0) return text;
  return text.substr(0, cut) + "…";
}

}  // namespace brenvale::ui
