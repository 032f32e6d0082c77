/*
 * Converts the state and the catalog to and from JSON and answers lookups in them. The state's
 * JSON follows the struct members and is filled in leniently, while the catalog is built by hand
 * under other names and checked for missing or repeated ids. Lookups are linear scans that return
 * pointers into the containers, or nullptr when nothing matches.
 */
#include "devservice/state.h"

namespace brenvale::devservice {

// Member names become the JSON keys, so renaming a member makes its saved value unreadable. A key
// absent from the file takes the member's default, which lets a file without a newer field load; a
// value of the wrong type throws.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PairingRequest, request_id, challenge, device_name,
                                                form_token, expires_at, last_poll_at, decision,
                                                account_id)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(SessionRecord, account_id, expires_at)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Handoff, account_id, gallery_id, scene_id,
                                                expires_at)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Upload, id, account_id, session, request_id,
                                                source_id, gallery_id, scene_id, filename, bytes,
                                                sha256, status, parts, photo_id, version_id,
                                                error_code, ready_at, renewals, renewed_to,
                                                created_at)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Publication, photo_id, current_upload, versions)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(State, signing_key, pairings, sessions, handoffs,
                                                uploads, upload_by_request, publications)

namespace {

const base::Error ErrStateFile = base::Error::New("state file is not readable");
const base::Error ErrSeed = base::Error::New("invalid gallery seed");

}  // namespace

// The pointer is valid only until the scenes vector changes or its gallery is moved or destroyed.
const Scene* Gallery::FindScene(const std::string& scene_id) const {
  for (const auto& s : scenes)
    if (s.id == scene_id) return &s;
  return nullptr;
}

const Gallery* Account::FindGallery(const std::string& gallery_id) const {
  for (const auto& g : galleries)
    if (g.id == gallery_id) return &g;
  return nullptr;
}

const Account* Catalog::FindAccount(const std::string& account_id) const {
  for (const auto& a : accounts)
    if (a.id == account_id) return &a;
  return nullptr;
}

// Rounds up: 20,000,000 bytes make 3 parts, an exact multiple of kPartSize gets no extra part, and
// 0 bytes make none.
int Upload::PartCount() const { return static_cast<int>((bytes + kPartSize - 1) / kPartSize); }

// Parts count from 1, and a number out of range gives 0. All are kPartSize long but the last,
// which takes the rest: part 3 of 20,000,000 bytes starts at 16,777,216 and has 3,222,784.
int64_t Upload::PartLength(int part_number) const {
  if (part_number < 1 || part_number > PartCount()) return 0;
  int64_t start = (part_number - 1) * kPartSize;
  return std::min(kPartSize, bytes - start);
}

// Publications are keyed by their source, not by photo id, hence the scan. A publication whose
// upload is no longer held gives nullptr as well.
const Upload* State::PhotoUpload(const std::string& photo_id) const {
  for (const auto& [key, pub] : publications) {
    if (pub.photo_id != photo_id) continue;
    auto it = uploads.find(pub.current_upload);
    return it == uploads.end() ? nullptr : &it->second;
  }
  return nullptr;
}

nlohmann::json StateToJson(const State& s) { return s; }

// Turns the library's exceptions into an error result, so callers need not catch anything.
base::Result<State> StateFromJson(const nlohmann::json& j) {
  try {
    return j.get<State>();
  } catch (const nlohmann::json::exception& e) {
    return base::Errorf("{}: {}", ErrStateFile, e.what());
  }
}

// Writes the names CatalogFromJson reads, with scenes appearing as "sections", so the two must
// change together.
nlohmann::json CatalogToJson(const Catalog& c) {
  nlohmann::json accounts = nlohmann::json::array();
  for (const auto& a : c.accounts) {
    nlohmann::json galleries = nlohmann::json::array();
    for (const auto& g : a.galleries) {
      nlohmann::json sections = nlohmann::json::array();
      for (const auto& s : g.scenes) sections.push_back({{"sectionId", s.id}, {"title", s.title}});
      galleries.push_back({{"galleryId", g.id},
                           {"title", g.title},
                           {"ownerName", g.owner_name},
                           {"sections", sections}});
    }
    accounts.push_back({{"accountId", a.id}, {"accountName", a.name}, {"galleries", galleries}});
  }
  return {{"accounts", accounts}};
}

// The seed uses the service's own member names, so a listing answer can be pasted in.
base::Result<Catalog> CatalogFromJson(const nlohmann::json& j) {
  // Ids and the account name are read with at(), which throws when they are missing; titles, owner
  // names and lists fall back to empty. Either kind throws on a wrong type, and the catch below
  // makes that an error.
  try {
    Catalog c;
    for (const auto& a : j.at("accounts")) {
      Account account{
          a.at("accountId").get<std::string>(), a.at("accountName").get<std::string>(), {}};
      // Each entry is looked up among those already added, so a repeat is caught at its second
      // appearance. Lookups return the first match, and a duplicate could never be reached.
      if (account.id.empty() || c.FindAccount(account.id))
        return base::Errorf("{}: account id empty or repeated", ErrSeed);
      for (const auto& g : a.value("galleries", nlohmann::json::array())) {
        Gallery gallery{g.at("galleryId").get<std::string>(),
                        g.value("title", ""),
                        g.value("ownerName", ""),
                        {}};
        // Gallery ids need to be unique only within their account, and scene ids within their
        // gallery.
        if (gallery.id.empty() || account.FindGallery(gallery.id))
          return base::Errorf("{}: gallery id empty or repeated in {}", ErrSeed, account.id);
        for (const auto& s : g.value("sections", nlohmann::json::array())) {
          Scene scene{s.at("sectionId").get<std::string>(), s.value("title", "")};
          if (scene.id.empty() || gallery.FindScene(scene.id))
            return base::Errorf("{}: scene id empty or repeated in {}", ErrSeed, gallery.id);
          gallery.scenes.push_back(std::move(scene));
        }
        account.galleries.push_back(std::move(gallery));
      }
      c.accounts.push_back(std::move(account));
    }
    // Automatic approval takes the first account without checking that there is one.
    if (c.accounts.empty()) return base::Errorf("{}: no accounts", ErrSeed);
    return c;
  } catch (const nlohmann::json::exception& e) {
    return base::Errorf("{}: {}", ErrSeed, e.what());
  }
}

}  // namespace brenvale::devservice
