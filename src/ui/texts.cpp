#include "ui/texts.h"

#include <fmt/format.h>

namespace brenvale::ui {

std::string formatCount(int64_t count) {
  // Work on the magnitude as unsigned so that the smallest value has one too.
  uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return count < 0 ? "-" + out : out;
}

std::string photos(int64_t count) {
  return count == 1 ? "1 photo" : formatCount(count) + " photos";
}

std::string handedOverItems(int64_t files, int64_t folders) {
  const std::string folderText = folders == 1 ? "1 folder" : formatCount(folders) + " folders";
  if (folders == 0) return photos(files);
  if (files == 0) return folderText;
  return photos(files) + " and " + folderText;
}

std::string intakeSummary(int64_t added, const source::Summary& summary) {
  std::string text = "Added " + photos(added) + ".";
  if (int64_t already = summary.Accepted - added; already > 0) {
    text += " " + formatCount(already) + " already added.";
  }
  if (summary.Skipped == 1) {
    text += " Skipped 1 other file.";
  } else if (summary.Skipped > 1) {
    text += " Skipped " + formatCount(summary.Skipped) + " other files.";
  }
  if (summary.Unreadable > 0) text += " " + formatCount(summary.Unreadable) + " could not be read.";
  return text;
}

std::string destinationName(const std::string& name, const std::string& gallery,
                            const std::string& sceneName) {
  std::string text = name.empty() ? gallery : name;
  if (!sceneName.empty()) text += " / " + sceneName;
  return text;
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
