// One row of the window's upload list: what the row shows and acts on, without the
// rest of the job. The listing reads these, so a list of 100,000 jobs stays small and
// quick to read.
#pragma once

#include <cstdint>
#include <string>

#include "base/user_text.h"
#include "journal/job.h"

namespace brenvale::journal {

// Shown for a job whose stored record cannot be read.
inline constexpr const char* DamagedRecordMessage =
    BRENVALE_TEXT("queue", "This upload's record is damaged. Cancel it and add the photo again.");
inline constexpr const char* UnknownPhotoName = BRENVALE_TEXT("queue", "Unknown photo");

struct ListedJob {
  std::string ID;
  std::string Filename;
  std::string GalleryID;
  std::string DestinationName;
  std::string State;
  std::string Control;
  std::string Message;
  int64_t Bytes = 0;
  int64_t UploadedBytes = 0;  // the recorded parts together
  bool InvalidPhoto = false;
  bool Terminal = false;  // as Job::Terminal
  // The stored record could not be read: the row needs attention and can only be
  // cancelled.
  bool Damaged = false;

  bool CanDismiss() const { return Terminal && Control != ControlPause; }

  static ListedJob From(Job&& job) {
    ListedJob row;
    row.Terminal = job.Terminal();
    row.ID = std::move(job.ID);
    row.Filename = std::move(job.Candidate.Filename);
    row.GalleryID = std::move(job.Destination.GalleryID);
    row.DestinationName = std::move(job.Destination.Name);
    row.State = std::move(job.State);
    row.Control = std::move(job.Control);
    row.Message = std::move(job.Message);
    row.Bytes = job.Candidate.Bytes;
    for (const Part& part : job.Parts) row.UploadedBytes += part.Bytes;
    row.InvalidPhoto = job.InvalidPhoto;
    return row;
  }

  friend bool operator==(const ListedJob&, const ListedJob&) = default;
};

}  // namespace brenvale::journal
