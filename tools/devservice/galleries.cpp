/*
 * Lists an account's galleries page by page and turns hand-off codes into gallery and scene
 * details. A page is cut from a freshly filtered list, and the place to go on from travels in the
 * signed cursor, so no listing state is kept between requests. MintHandoff stores a code with an
 * expiry in the shared state; ResolveHandoff finds it there and checks the gallery and scene
 * against the catalog again. The handlers take the service lock themselves, while MintHandoff
 * relies on its caller for it.
 */
#include "devservice/galleries.h"

#include <algorithm>
#include <cctype>

#include "base/random.h"
#include "devservice/http_util.h"

namespace brenvale::devservice {

namespace {

const base::Error ErrUnknownGallery = base::Error::New("no such gallery or scene");
constexpr size_t kMaxCursor = 4096;
constexpr size_t kMaxSearch = 200;

// Text of nothing but whitespace becomes empty, which Matches takes as no filter. For "  a b " the
// first kept index is 2 and the last 4, giving 3 characters.
std::string Trim(const std::string& s) {
  const char* ws = " \t\n\v\f\r";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The UTF-16 length of valid UTF-8, or -1 when the text is not valid UTF-8.
long Utf16Length(const std::string& s) {
  long n = 0;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The leading bits give the sequence length; a stray continuation byte or a lead byte from
    // 0xF8 up gives 0 and is refused.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return -1;
    // Drops the length bits of the lead byte: for three bytes, 0x7F >> 3 is 0x0F, which keeps the
    // low four bits.
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point for each length, to refuse overlong forms: C0 80 decodes to 0, below the
    // 0x80 that two bytes must reach. Surrogates and values past 0x10FFFF are refused as well.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    n += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return n;
}

// The cast matters: tolower is undefined for most negative values, which bytes from 0x80 up can be
// as plain char.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Matches(const Gallery& g, const std::string& lowered_search) {
  if (lowered_search.empty()) return true;
  return Lower(g.title).find(lowered_search) != std::string::npos ||
         Lower(g.owner_name).find(lowered_search) != std::string::npos;
}

// A cursor names the offset of the next page; its signature binds it to the account
// and the search it was made for.
std::string MakeCursor(const Service& svc, const std::string& account, const std::string& search,
                       size_t offset) {
  std::string off = std::to_string(offset);
  return "c" + off + "." + svc.Sign("cursor|" + account + "|" + search + "|" + off).substr(0, 32);
}

bool ReadCursor(const Service& svc, const std::string& account, const std::string& search,
                const std::string& cursor, size_t* offset) {
  auto dot = cursor.find('.');
  // A dot at index 12 at the latest leaves at most 11 digits, so stoull below cannot overflow; a
  // dot at index 1 would mean no digits.
  if (cursor.size() < 3 || cursor[0] != 'c' || dot == std::string::npos || dot == 1 || dot > 12)
    return false;
  std::string off = cursor.substr(1, dot - 1);
  if (!std::all_of(off.begin(), off.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // Rebuilding the cursor and comparing it whole checks signature, account and search together,
  // and also refuses other spellings of the number, such as 050 for 50.
  if (MakeCursor(svc, account, search, std::stoull(off)) != cursor) return false;
  *offset = std::stoull(off);
  return true;
}

OJson GalleryJson(const Gallery& g) {
  OJson sections = OJson::array();
  for (const auto& s : g.scenes) sections.push_back({{"sectionId", s.id}, {"title", s.title}});
  return {
      {"galleryId", g.id}, {"title", g.title}, {"ownerName", g.owner_name}, {"sections", sections}};
}

void Destinations(Service& svc, const httplib::Request& req, httplib::Response& res) {
  // Held to the end, since session, account and matches point into shared data.
  std::lock_guard lock(svc.mu());
  const SessionRecord* session = Authenticate(svc, req, res);
  if (!session) return;
  // Trimmed before it is measured and signed, so " rose" and "rose" share cursors. Case is kept in
  // the signature: a cursor made for "Rose" does not fit "rose".
  const std::string search = Trim(req.get_param_value("search"));
  const std::string cursor = req.get_param_value("cursor");
  long search_len = Utf16Length(search);
  if (search_len < 0 || static_cast<size_t>(search_len) > kMaxSearch) {
    SendError(res, 400, "invalid_search", "The search must be UTF-8 of at most 200 characters.");
    return;
  }
  if (cursor.size() > kMaxCursor) {
    SendError(res, 400, "invalid_cursor", "The cursor is too long.");
    return;
  }
  size_t offset = 0;
  if (!cursor.empty() && !ReadCursor(svc, session->account_id, search, cursor, &offset)) {
    SendError(res, 400, "invalid_cursor", "The cursor is not valid for this listing.");
    return;
  }
  const Account* account = svc.catalog().FindAccount(session->account_id);
  std::vector<const Gallery*> matches;
  const std::string lowered = Lower(search);
  if (account)
    for (const auto& g : account->galleries)
      if (Matches(g, lowered)) matches.push_back(&g);

  const size_t page_size = static_cast<size_t>(svc.options().page_size);
  OJson page = OJson::array();
  for (size_t i = offset; i < matches.size() && i < offset + page_size; ++i)
    page.push_back(GalleryJson(*matches[i]));
  // With 120 matches and pages of 50, offset 50 gives 100 >= 120, which is false, so a cursor for
  // 100 follows; offset 100 sends the last 20 and ends. An exact fit ends without an extra empty
  // page.
  const bool done = offset + page_size >= matches.size();
  OJson answer{{"page", page}, {"isDone", done}};
  if (!done) {
    // With the fault on, the first page still moves on and the repeat starts at the second: with
    // pages of 50, the cursors name 50, 50 and so on.
    size_t next = offset + page_size;
    // Fault: a service that hands out the same cursor again instead of moving on.
    if (svc.faults().config().repeat_cursor && offset > 0) next = offset;
    answer["continueCursor"] = MakeCursor(svc, session->account_id, search, next);
  }
  svc.stats().Count("galleries.pages");
  SendJson(res, 200, answer);
}

void ResolveHandoff(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  std::lock_guard lock(svc.mu());
  if (!Authenticate(svc, req, res)) return;
  const std::string* code = StringMember(*body, "handoff");
  if (!code || !IsHex(*code, 64, false)) {
    SendError(res, 400, "invalid_handoff", "handoff must be 64 hexadecimal digits.");
    return;
  }
  // Minted codes are stored in lower case, while the check above lets upper case through.
  auto it = svc.state().handoffs.find(Lower(*code));
  const Account* account = nullptr;
  const Gallery* gallery = nullptr;
  const Scene* scene = nullptr;
  if (it != svc.state().handoffs.end() && svc.Now() < it->second.expires_at) {
    account = svc.catalog().FindAccount(it->second.account_id);
    gallery = account ? account->FindGallery(it->second.gallery_id) : nullptr;
    scene =
        gallery && !it->second.scene_id.empty() ? gallery->FindScene(it->second.scene_id) : nullptr;
  }
  // A null gallery ends the test early, so the iterator is not dereferenced when the code was not
  // found. A scene that was named but is gone from the catalog refuses the link rather than
  // widening it to the whole gallery.
  if (!gallery || (!it->second.scene_id.empty() && !scene)) {
    SendError(res, 404, "unknown_handoff", "This upload link is unknown or has expired.");
    return;
  }
  // A hand-off is a capability of its own: it answers with the account it was made for,
  // and the uploader refuses it when that is not the connected account.
  svc.stats().Count("handoffs.resolved");
  SendJson(res, 200,
           OJson{{"accountId", account->id},
                 {"accountName", account->name},
                 {"galleryId", gallery->id},
                 {"galleryName", GalleryDisplayName(*gallery)},
                 {"sceneId", scene ? OJson(scene->id) : OJson(nullptr)},
                 {"sceneName", scene ? OJson(scene->title) : OJson(nullptr)}});
}

void MintRoute(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  std::lock_guard lock(svc.mu());
  const std::string* account = StringMember(*body, "accountId");
  const std::string* gallery = StringMember(*body, "galleryId");
  const std::string* scene = StringMember(*body, "sceneId");
  const std::string account_id = account ? *account : svc.catalog().accounts.front().id;
  // Without a gallery the link names the account's first one (handy for demos).
  std::string gallery_id = gallery ? *gallery : "";
  // A scene sent without a gallery is therefore looked up in that first gallery.
  if (const Account* a = svc.catalog().FindAccount(account_id);
      !gallery && a && !a->galleries.empty())
    gallery_id = a->galleries.front().id;
  auto minted = MintHandoff(svc, account_id, gallery_id, scene ? *scene : "");
  if (!minted.ok()) {
    SendError(res, 404, "unknown_gallery", "No such gallery or scene for this account.");
    return;
  }
  SendJson(
      res, 200,
      OJson{{"handoff", minted->code}, {"link", minted->link}, {"expiresAt", minted->expires_at}});
}

}  // namespace

std::string GalleryDisplayName(const Gallery& g) {
  return g.title.empty() ? "Untitled gallery" : g.title;
}

base::Result<MintedHandoff> MintHandoff(Service& svc, const std::string& account_id,
                                        const std::string& gallery_id,
                                        const std::string& scene_id) {
  const Account* account = svc.catalog().FindAccount(account_id);
  const Gallery* gallery = account ? account->FindGallery(gallery_id) : nullptr;
  // Tested before a code is drawn, so nothing is stored for a gallery or scene the catalog lacks.
  if (!gallery || (!scene_id.empty() && !gallery->FindScene(scene_id))) return ErrUnknownGallery;
  auto code = base::RandomHex(32);
  if (!code.ok()) return code.error();
  Handoff h{account_id, gallery_id, scene_id, svc.Now() + svc.options().handoff_ttl_ms};
  auto& handoffs = svc.state().handoffs;
  // Expired codes are swept at each minting, with the same boundary as in ResolveHandoff: a code
  // is expired once Now() reaches expires_at.
  for (auto it = handoffs.begin(); it != handoffs.end();)
    it = svc.Now() >= it->second.expires_at ? handoffs.erase(it) : std::next(it);
  handoffs[*code] = h;
  svc.stats().Count("handoffs.minted");
  // Comes after the sweep and the insertion, so that the state being persisted reflects both.
  svc.Persist();
  return MintedHandoff{*code, "brenvale-uploader://upload?handoff=" + *code, h.expires_at};
}

// The registered handlers keep a reference to svc, so it must outlive the server's use of them.
void RegisterGalleries(httplib::Server& server, Service& svc) {
  auto bind = [&svc](auto fn) {
    return [&svc, fn](const httplib::Request& req, httplib::Response& res) { fn(svc, req, res); };
  };
  server.Get("/api/gallery-plugin/destinations", Route(svc, "destinations", bind(Destinations)));
  server.Post("/api/gallery-uploader/destination", Route(svc, "destination", bind(ResolveHandoff)));
  server.Post("/dev/handoffs", Route(svc, "dev.handoffs", bind(MintRoute)));
}

}  // namespace brenvale::devservice
