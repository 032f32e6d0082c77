// Galleries the connected account may upload to, and the destination a hand-off code
// from an upload link stands for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvale::api {

// Longest search text, in UTF-16 code units after trimming.
inline constexpr size_t MaxGallerySearch = 200;
inline constexpr size_t kMaxCursorBytes = 4096;
inline constexpr size_t kGalleryAnswerLimit = 4'194'304;
inline constexpr int kMaxGalleryPages = 100;

struct GalleryScene {
  std::string ID;    // "sectionId"
  std::string Name;  // "title"
};

struct GalleryDestination {
  std::string ID;  // never empty
  std::string Name;
  std::string OwnerName;
  std::vector<GalleryScene> Scenes;  // in the service's order
};

struct GalleryPage {
  std::vector<GalleryDestination> Page;
  bool IsDone = false;
  std::string ContinueCursor;  // required while !IsDone
};

// What a hand-off code resolves to.
struct Destination {
  std::string AccountID;
  std::string AccountName;
  std::string GalleryID;
  std::string GalleryName;
  std::optional<std::string> SceneID;
  std::optional<std::string> SceneName;
};

// The search text as sent: white space trimmed at both ends.
std::string TrimGallerySearch(std::string_view text);
// UTF-16 code units of the trimmed text; the picker refuses more than MaxGallerySearch.
size_t GallerySearchLength(std::string_view text);

}  // namespace brenvale::api
