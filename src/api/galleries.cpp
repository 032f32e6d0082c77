// Gallery listing, gallery lookup and hand-off resolution on the service client.
#include "api/galleries.h"

#include <set>

#include "api/client.h"
#include "api/json_fields.h"
#include "base/utf8.h"

namespace brenvale::api {

namespace {

// Decodes one UTF-8 sequence at s[i]; false when it is not valid (overlong forms,
// surrogates and values past U+10FFFF included).
bool decodeUTF8(std::string_view s, size_t& i, char32_t& cp) {
  // Expects i to be inside s. On success i moves past the sequence; on failure it stays put, so a
  // caller that wants to go on must step over the bad byte itself.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  size_t n;
  if (b0 < 0x80) {
    cp = b0;
    n = 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    cp = b0 & 0x1F;
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    cp = b0 & 0x0F;
    n = 3;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    cp = b0 & 0x07;
    n = 4;
  } else {
    return false;
  }
  // A sequence cut off by the end of the text is invalid; checking here keeps the loop below
  // inside s.
  if (i + n > s.size()) return false;
  // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and then 0x20AC, the
  // euro sign.
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms are caught by value: E0 80 80 decodes to 0 with n == 3 and is refused. Two-byte
  // forms need no test because the lead bytes C0 and C1 were already turned away.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return false;
  }
  i += n;
  return true;
}

// White space as Unicode defines it (the characters a user may paste around a name).
bool isSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The run of fixed-width spaces. U+200B, the zero-width space, lies just past it and is kept
      // as text.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Form encoding of one key or value: unreserved bytes kept, space as "+".
std::string formEscape(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative and index
    // outside kHex.
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      // Everything else is escaped byte by byte, so "a&é" becomes "a%26%C3%A9" and a cursor or
      // search text cannot break out of its query parameter.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Checks types only. A gallery without an ID passes here and is refused by Galleries; a null
// section becomes a scene with empty fields.
bool readGallery(const nlohmann::json& item, GalleryDestination& out) {
  Fields f(item);
  f.Text("galleryId", out.ID).Text("title", out.Name).Text("ownerName", out.OwnerName);
  f.List("sections", out.Scenes, [](const nlohmann::json& s, GalleryScene& scene) {
    Fields sf(s);
    sf.Text("sectionId", scene.ID).Text("title", scene.Name);
    return sf.ok();
  });
  return f.ok();
}

}  // namespace

std::string TrimGallerySearch(std::string_view text) {
  size_t begin = 0, end = text.size();
  // Leading white space.
  for (size_t i = 0; i < text.size();) {
    size_t at = i;
    char32_t cp;
    // An undecodable byte counts as text, so trimming stops there and leaves it for the caller to
    // judge. If the text is all white space this branch is never taken, begin reaches the end and
    // the result is empty.
    if (!decodeUTF8(text, i, cp) || !isSpace(cp)) {
      begin = at;
      break;
    }
    begin = i;
  }
  // Trailing white space: walk forward remembering the end of the last non-space.
  size_t last = begin;
  // UTF-8 is decoded forwards only, so the end is found by remembering where the last non-space
  // stopped: for "a b  " last goes from 1 to 3 and stays there, keeping the inner space.
  for (size_t i = begin; i < text.size();) {
    char32_t cp;
    if (!decodeUTF8(text, i, cp)) {
      ++i;
      last = i;
      continue;
    }
    if (!isSpace(cp)) last = i;
  }
  end = last;
  return std::string(text.substr(begin, end - begin));
}

size_t GallerySearchLength(std::string_view text) {
  std::string trimmed = TrimGallerySearch(text);
  size_t units = 0;
  for (size_t i = 0; i < trimmed.size();) {
    char32_t cp;
    if (!decodeUTF8(trimmed, i, cp)) {
      ++i;
      ++units;  // an invalid byte counts as one replacement character
      continue;
    }
    // Code points from U+10000 up take a surrogate pair in UTF-16: "é" adds 1, an emoji such as
    // U+1F600 adds 2, although they hold 2 and 4 bytes here.
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

base::Result<GalleryPage> Client::Galleries(const base::Context& ctx, const std::string& token,
                                            const std::string& search,
                                            const std::string& cursor) const {
  std::string trimmed = TrimGallerySearch(search);
  // Refused before anything is sent. The length check counts invalid bytes instead of rejecting
  // them, so validity needs its own test.
  if (!base::ValidUTF8(trimmed) || GallerySearchLength(trimmed) > MaxGallerySearch ||
      cursor.size() > kMaxCursorBytes) {
    return ErrResponse;
  }
  std::string query;
  if (!cursor.empty()) query += "cursor=" + formEscape(cursor);
  if (!trimmed.empty()) query += (query.empty() ? "" : "&") + ("search=" + formEscape(trimmed));
  std::string path = "/api/gallery-plugin/destinations";
  if (!query.empty()) path += "?" + query;

  nlohmann::json answer;
  if (base::Error err =
          requestJSON(ctx, "GET", path, token, std::nullopt, &answer, kGalleryAnswerLimit)) {
    return err;
  }
  GalleryPage page;
  std::optional<bool> done;
  Fields f(answer);
  f.OptionalBool("isDone", done).Text("continueCursor", page.ContinueCursor);
  // An absent member is no error to Fields, so both are demanded here; otherwise an answer without
  // "page" would pass for an empty listing.
  if (!f.ok() || !done || !f.Present("page")) return ErrResponse;
  f.List("page", page.Page, readGallery);
  if (!f.ok()) return ErrResponse;
  page.IsDone = *done;
  // Another page can only be fetched with a cursor, and this is the same size limit the next call
  // puts on its argument, so a cursor handed out here is accepted back. On the last page the
  // cursor is not checked.
  if (!page.IsDone &&
      (page.ContinueCursor.empty() || page.ContinueCursor.size() > kMaxCursorBytes)) {
    return ErrResponse;
  }
  // Also catches null list items, which List turns into default records with an empty ID.
  for (const auto& gallery : page.Page) {
    if (gallery.ID.empty()) return ErrResponse;
  }
  return page;
}

base::Result<GalleryDestination> Client::Gallery(const base::Context& ctx, const std::string& token,
                                                 const std::string& galleryID) const {
  if (galleryID.empty()) return ErrDestination;
  std::string cursor;
  std::set<std::string> seen;
  // Walks the unfiltered listing until the ID turns up. ErrDestination is returned only once the
  // last page was read without a match, or for an empty ID.
  for (int n = 0; n < kMaxGalleryPages; ++n) {
    auto page = Galleries(ctx, token, "", cursor);
    if (!page.ok()) return page.error();
    for (auto& gallery : page->Page) {
      if (gallery.ID == galleryID) return std::move(gallery);
    }
    if (page->IsDone) return ErrDestination;
    // A cursor seen before would lead round the same pages again, so the walk ends at once instead
    // of running up to the page limit.
    if (!seen.insert(page->ContinueCursor).second) return ErrResponse;
    cursor = page->ContinueCursor;
  }
  // The page limit was reached with more pages to come, so nothing is known about the gallery and
  // the error is not ErrDestination.
  return ErrResponse;
}

base::Error Client::ValidateLightroomDestination(const base::Context& ctx, const std::string& token,
                                                 const std::string& galleryID,
                                                 const std::string& sceneID) const {
  auto gallery = Gallery(ctx, token, galleryID);
  if (!gallery.ok()) return gallery.error();
  // Without a scene, finding the gallery is enough. Returning here also keeps an empty sceneID
  // from matching a scene that came without an ID.
  if (sceneID.empty()) return {};
  for (const auto& scene : gallery->Scenes) {
    if (scene.ID == sceneID) return {};
  }
  return ErrDestination;
}

base::Result<api::Destination> Client::Destination(const base::Context& ctx,
                                                   const std::string& token,
                                                   const std::string& handoff) const {
  nlohmann::ordered_json body;
  body["handoff"] = handoff;
  nlohmann::json answer;
  if (base::Error err =
          request(ctx, "POST", "/api/gallery-uploader/destination", token, body, &answer)) {
    return err;
  }
  api::Destination d;
  Fields f(answer);
  f.Text("accountId", d.AccountID)
      .Text("accountName", d.AccountName)
      .Text("galleryId", d.GalleryID)
      .Text("galleryName", d.GalleryName)
      .OptionalText("sceneId", d.SceneID)
      .OptionalText("sceneName", d.SceneName);
  // Connection::Resolve compares AccountID with the connected account, so it may not be empty. The
  // account name and both scene members may be missing.
  if (!f.ok() || d.AccountID.empty() || d.GalleryID.empty() || d.GalleryName.empty()) {
    return ErrResponse;
  }
  return d;
}

}  // namespace brenvale::api
