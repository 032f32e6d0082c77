#include "e2e/service_http.h"

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace brenvale::e2e {

ServiceHttp::ServiceHttp(std::string origin) : origin_(std::move(origin)), client_(origin_) {
  client_.set_read_timeout(60);
  client_.set_write_timeout(60);
}

Answer ServiceHttp::Convert(const httplib::Result& r) {
  Answer a;
  if (!r) return a;
  a.arrived = true;
  a.status = r->status;
  a.raw = r->body;
  a.header_content_type = r->get_header_value("Content-Type");
  a.body = nlohmann::json::parse(a.raw, nullptr, false);
  return a;
}

static httplib::Headers Auth(const std::string& token) {
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return h;
}

Answer ServiceHttp::Get(const std::string& path, const std::string& token) {
  return Convert(client_.Get(path, Auth(token)));
}

Answer ServiceHttp::Post(const std::string& path, const nlohmann::json& body,
                         const std::string& token) {
  return PostRaw(path, body.dump(), "application/json", token);
}

Answer ServiceHttp::PostRaw(const std::string& path, const std::string& body,
                            const std::string& content_type, const std::string& token,
                            const httplib::Headers& extra) {
  httplib::Headers h = Auth(token);
  for (const auto& e : extra) h.insert(e);
  return Convert(client_.Post(path, h, body, content_type));
}

Answer ServiceHttp::Put(const std::string& url, const httplib::Headers& headers,
                        std::string_view bytes) {
  if (url.rfind(origin_, 0) != 0) {
    ADD_FAILURE() << "part URL is not on the service origin: " << url;
    return {};
  }
  httplib::Headers h;
  std::string content_type;
  for (const auto& [k, v] : headers) {
    if (k == "Content-Type") {
      content_type = v;
    } else {
      h.emplace(k, v);
    }
  }
  return Convert(
      client_.Put(url.substr(origin_.size()), h, bytes.data(), bytes.size(), content_type));
}

Answer ServiceHttp::PutSigned(const nlohmann::json& signed_part, std::string_view bytes) {
  httplib::Headers h;
  for (const auto& [k, v] : signed_part.at("headers").items()) h.emplace(k, v.get<std::string>());
  return Put(signed_part.at("url").get<std::string>(), h, bytes);
}

std::string Hex64(char fill) { return std::string(64, fill); }

bool IsLowerHex(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string Between(const std::string& text, const std::string& marker, const std::string& end) {
  auto start = text.find(marker);
  if (start == std::string::npos) return "";
  start += marker.size();
  auto stop = text.find(end, start);
  return stop == std::string::npos ? "" : text.substr(start, stop - start);
}

std::string ServiceHttp::PairAutoApproved() {
  const std::string verifier = Hex64('7');
  const std::string request_id = Hex64('1');
  Answer start = Post("/api/gallery-uploader/pairing/start",
                      {{"deviceName", "BRENVALE Uploader for Linux"},
                       {"requestId", request_id},
                       {"challenge", base::Sha256Hex(verifier).value()}});
  EXPECT_EQ(start.status, 200) << start.raw;
  Answer poll = Post("/api/gallery-uploader/pairing/poll",
                     {{"requestId", request_id}, {"verifier", verifier}});
  EXPECT_EQ(poll.status, 200) << poll.raw;
  if (poll.status != 200 || poll.body.value("status", "") != "approved") {
    ADD_FAILURE() << "pairing was not approved: " << poll.raw;
    return "";
  }
  return poll.body.at("token").get<std::string>();
}

nlohmann::json ServiceHttp::Stats() {
  Answer a = Get("/dev/stats");
  EXPECT_EQ(a.status, 200);
  return a.body;
}

void ServiceHttp::SetFaults(const nlohmann::json& faults) {
  Answer a = Post("/dev/faults", faults);
  ASSERT_EQ(a.status, 200) << a.raw;
}

void ServiceHttp::AdvanceClock(int64_t millis) {
  Answer a = Post("/dev/clock", {{"advanceMs", millis}});
  ASSERT_EQ(a.status, 200) << a.raw;
}

std::string ServiceHttp::MintHandoff(const std::string& gallery_id, const std::string& scene_id,
                                     const std::string& account_id) {
  nlohmann::json body{{"galleryId", gallery_id}};
  if (!scene_id.empty()) body["sceneId"] = scene_id;
  if (!account_id.empty()) body["accountId"] = account_id;
  Answer a = Post("/dev/handoffs", body);
  EXPECT_EQ(a.status, 200) << a.raw;
  return a.status == 200 ? a.body.at("handoff").get<std::string>() : "";
}

Answer ServiceHttp::UploadWhole(const std::string& token, const std::string& request_id,
                                const std::string& bytes, const std::string& gallery_id,
                                const std::string& source_id) {
  Answer created = Post("/api/gallery-uploader/uploads",
                        {{"requestId", request_id},
                         {"sourceId", source_id.empty() ? request_id : source_id},
                         {"galleryId", gallery_id},
                         {"sceneId", nullptr},
                         {"filename", "photo.jpg"},
                         {"bytes", bytes.size()},
                         {"sha256", base::Sha256Hex(bytes).value()}},
                        token);
  if (created.status / 100 != 2) return created;
  const std::string id = created.body.at("uploadId");
  const size_t part = 8'388'608;
  for (size_t n = 1; (n - 1) * part < bytes.size(); ++n) {
    Answer sign =
        Post("/api/gallery-uploader/uploads/" + id + "/parts", {{"partNumber", n}}, token);
    if (sign.status != 200) return sign;
    Answer put = PutSigned(sign.body, std::string_view(bytes).substr((n - 1) * part, part));
    if (put.status != 200) return put;
  }
  return Post("/api/gallery-uploader/uploads/" + id + "/complete", nlohmann::json::object(), token);
}

}  // namespace brenvale::e2e
