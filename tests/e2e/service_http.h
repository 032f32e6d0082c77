// A thin HTTP client for the development service in tests: JSON requests with an
// optional bearer token, part PUTs to signed URLs, and the /dev/ controls.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brenvale::e2e {

// The service's uploads collection, the root of every upload route.
inline const std::string kUploads = "/api/gallery-uploader/uploads";

struct Answer {
  bool arrived = false;  // false: no (complete) answer, e.g. a dropped connection
  int status = 0;
  std::string raw;
  nlohmann::json body;  // the decoded body, or discarded when it is not JSON
  std::string header_content_type;
};

class ServiceHttp {
 public:
  explicit ServiceHttp(std::string origin);

  Answer Get(const std::string& path, const std::string& token = "");
  Answer Post(const std::string& path, const nlohmann::json& body, const std::string& token = "");
  Answer PostRaw(const std::string& path, const std::string& body, const std::string& content_type,
                 const std::string& token = "", const httplib::Headers& extra = {});
  // PUT of bytes to a signed part (its "url" and "headers"); headers can be overridden.
  Answer PutSigned(const nlohmann::json& signed_part, std::string_view bytes);
  Answer Put(const std::string& url, const httplib::Headers& headers, std::string_view bytes);

  // Pairs against a service started with --auto-approve and returns the token.
  std::string PairAutoApproved();
  nlohmann::json Stats();
  void SetFaults(const nlohmann::json& faults);
  void AdvanceClock(int64_t millis);
  std::string MintHandoff(const std::string& gallery_id, const std::string& scene_id = "",
                          const std::string& account_id = "");
  // Creates an upload of bytes, sends every part and completes it; returns the final
  // view (or the failing answer's body).
  Answer UploadWhole(const std::string& token, const std::string& request_id,
                     const std::string& bytes, const std::string& gallery_id = "gal-0001",
                     const std::string& source_id = "");

  const std::string& origin() const { return origin_; }

 private:
  Answer Convert(const httplib::Result& r);
  std::string origin_;
  httplib::Client client_;
};

// 64 hex digits of the form the uploader sends (lowercase).
std::string Hex64(char fill);
bool IsLowerHex(std::string_view s);
// The text between the first marker and the next end, or "" when either is missing.
std::string Between(const std::string& text, const std::string& marker, const std::string& end);

}  // namespace brenvale::e2e
