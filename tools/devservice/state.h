// What the service knows: the catalog of accounts and galleries (from the seed) and the
// state that changes as clients talk to it (sessions, pairings, hand-offs, uploads),
// with its JSON form for the state file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace brenvale::devservice {

struct Scene {
  std::string id;
  std::string title;
};

struct Gallery {
  std::string id;
  std::string title;
  std::string owner_name;
  std::vector<Scene> scenes;

  const Scene* FindScene(const std::string& scene_id) const;
};

struct Account {
  std::string id;
  std::string name;
  std::vector<Gallery> galleries;

  const Gallery* FindGallery(const std::string& gallery_id) const;
};

// The accounts and their galleries. The first account is the one a device is
// connected to when approved without a choice.
struct Catalog {
  std::vector<Account> accounts;

  const Account* FindAccount(const std::string& account_id) const;
};

struct PairingRequest {
  std::string request_id;
  std::string challenge;
  std::string device_name;
  std::string form_token;  // ties the approval form to this request
  int64_t expires_at = 0;
  int64_t last_poll_at = 0;
  std::string decision;  // "", "approved" or "denied"
  std::string account_id;
};

// Sessions are keyed by the SHA-256 of their token; tokens themselves are never kept.
struct SessionRecord {
  std::string account_id;
  int64_t expires_at = 0;
};

struct Handoff {
  std::string account_id;
  std::string gallery_id;
  std::string scene_id;  // empty: the gallery itself
  int64_t expires_at = 0;
};

struct Upload {
  std::string id;
  std::string account_id;
  std::string session;  // SHA-256 of the token that created it
  std::string request_id;
  std::string source_id;
  std::string gallery_id;
  std::string scene_id;  // empty: none
  std::string filename;
  int64_t bytes = 0;
  std::string sha256;
  std::string status = "uploading";  // uploading, processing, complete, failed, cancelled
  std::map<int, int64_t> parts;      // part number → bytes held
  std::string photo_id;
  std::string version_id;
  std::string error_code;
  int64_t ready_at = 0;               // when "processing" turns "complete"
  std::vector<std::string> renewals;  // renewal request ids already carried out
  std::string renewed_to;             // the upload that replaced this one
  int64_t created_at = 0;
  // Not saved: bumped whenever a part is stored, so that a completion checked outside
  // the lock can tell that the parts it checked are still the ones held.
  int64_t generation = 0;

  int PartCount() const;
  int64_t PartLength(int part_number) const;
};

// The current version of one published photo: a re-upload of the same source into
// the same gallery makes a new version of the same photo.
struct Publication {
  std::string photo_id;
  std::string current_upload;
  int versions = 0;
};

struct State {
  std::string signing_key;  // hex; signs part URLs and gallery cursors
  std::map<std::string, PairingRequest> pairings;
  std::map<std::string, SessionRecord> sessions;
  std::map<std::string, Handoff> handoffs;
  std::map<std::string, Upload> uploads;
  std::map<std::string, std::string> upload_by_request;  // account + request id → upload
  std::map<std::string, Publication> publications;       // account, gallery, source → photo

  // The upload a photo id currently stands for, or nullptr.
  const Upload* PhotoUpload(const std::string& photo_id) const;
};

inline constexpr int64_t kPartSize = 8'388'608;
inline constexpr int64_t kMaxUploadBytes = 100'000'000;

nlohmann::json StateToJson(const State& s);
base::Result<State> StateFromJson(const nlohmann::json& j);

nlohmann::json CatalogToJson(const Catalog& c);
base::Result<Catalog> CatalogFromJson(const nlohmann::json& j);

}  // namespace brenvale::devservice
