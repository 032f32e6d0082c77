// The service client: the one way the uploader talks to the gallery service. It
// holds the checked service origin and carries out every JSON exchange, turning each
// failure into one of the error kinds in errors.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/errors.h"
#include "api/galleries.h"
#include "api/proxy_resolver.h"
#include "api/rate_limit.h"
#include "api/remote.h"
#include "api/session.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "buildinfo/buildinfo.h"

namespace brenvale::api {

namespace detail {
class Transport;
}

// Answers larger than this are refused, unless an operation asks for another limit.
inline constexpr size_t kAnswerLimit = 65'536;

// "unsupported app address": the origin parses but is not one the uploader may use.
inline const base::Error ErrUnsupportedOrigin = base::Error::New("unsupported app address");

// Settings fixed when a client is made. Tests shorten the time-outs and choose the
// build kind; the program uses the defaults.
struct ClientOptions {
  // Release builds accept part URLs on the object-storage hosts only; development
  // builds talking to a loopback service also accept that service's own host.
  bool Release = buildinfo::IsRelease();
  // Whole exchange with the service: connecting, sending and reading the answer.
  std::chrono::milliseconds Timeout = std::chrono::seconds(15);
  // Whole upload of one part to object storage, without the waits for UploadLimit.
  std::chrono::milliseconds PartTimeout = std::chrono::seconds(120);
  // The budget every part upload of the client shares; none: no limit.
  std::shared_ptr<RateLimit> UploadLimit = nullptr;
  // Chooses the proxy of every request; none: curl's rules from the environment.
  std::shared_ptr<ProxyResolver> Proxies = nullptr;
};

class Client : public Remote {
 public:
  // Checks the origin and makes a client for it: ErrResponse when the text is not a
  // URL, ErrUnsupportedOrigin when it is neither the production origin nor a plain
  // http loopback origin.
  static base::Result<std::shared_ptr<Client>> New(const std::string& origin,
                                                   ClientOptions options = {});

  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The origin exactly as given; also the key of the saved connection.
  const std::string& Origin() const { return origin_; }

  // The upload protocol (see Remote). All but PutPart are JSON exchanges under
  // /api/gallery-uploader/ with the token as bearer token.
  base::Result<UploadView> CancelUpload(const base::Context& ctx, const std::string& token,
                                        const std::string& uploadID) override;
  base::Result<UploadView> CompleteUpload(const base::Context& ctx, const std::string& token,
                                          const std::string& uploadID) override;
  base::Result<UploadView> CreateUpload(const base::Context& ctx, const std::string& token,
                                        const journal::Job& job) override;
  // Streams the part straight to object storage with only the signed headers, on a
  // 120-second time-out. A bad URL or size fails with ErrResponse before anything is
  // sent; any answer outside 2xx, 401 and 403 included, is an HTTPError.
  base::Error PutPart(const base::Context& ctx, const SignedPart& part, Reader& reader) override;
  base::Result<UploadView> RenewUpload(const base::Context& ctx, const std::string& token,
                                       const std::string& uploadID,
                                       const std::string& requestID) override;
  base::Result<SignedPart> SignPart(const base::Context& ctx, const std::string& token,
                                    const std::string& uploadID, int64_t partNumber) override;
  base::Result<UploadView> Upload(const base::Context& ctx, const std::string& token,
                                  const std::string& uploadID) override;

  // Pairing and the session a token belongs to (under /api/gallery-uploader/).
  // Start opens a pairing request; Poll asks whether it was approved; Session confirms
  // (POST confirm) or reads (GET session) the token's session, ErrUnauthorized when
  // that is not live; Disconnect ends the token's session on the service.
  base::Result<Pairing> Start(const base::Context& ctx) const;
  base::Result<api::Poll> Poll(const base::Context& ctx, const Pairing& pairing) const;
  base::Result<api::Session> Session(const base::Context& ctx, const std::string& token,
                                     bool confirm) const;
  base::Error Disconnect(const base::Context& ctx, const std::string& token) const;

  // Galleries: one page of the listing (search trimmed, cursor opaque), one gallery
  // found by walking the pages, a Lightroom gallery and scene check, and the
  // destination of a hand-off code.
  base::Result<GalleryPage> Galleries(const base::Context& ctx, const std::string& token,
                                      const std::string& search, const std::string& cursor) const;
  base::Result<GalleryDestination> Gallery(const base::Context& ctx, const std::string& token,
                                           const std::string& galleryID) const;
  base::Error ValidateLightroomDestination(const base::Context& ctx, const std::string& token,
                                           const std::string& galleryID,
                                           const std::string& sceneID) const;
  base::Result<api::Destination> Destination(const base::Context& ctx, const std::string& token,
                                             const std::string& handoff) const;

  // Whether PutPart may send to url: ValidPartURL, or in a development build talking
  // to a loopback service, an http URL on that same loopback host (any port).
  bool partURLAllowed(const std::string& url) const;

  // Internal to the service client. One JSON exchange with the service at Origin()
  // followed by path: body (when given) is sent as a JSON object, token (when not
  // empty) as the bearer token; the answer (when wanted) must be a JSON object of at
  // most `limit` bytes. Returns the caller's context error once ctx has ended.
  base::Error request(const base::Context& ctx, std::string_view method, const std::string& path,
                      const std::string& token, const std::optional<nlohmann::ordered_json>& body,
                      nlohmann::json* answer) const;
  base::Error requestJSON(const base::Context& ctx, std::string_view method,
                          const std::string& path, const std::string& token,
                          const std::optional<nlohmann::ordered_json>& body, nlohmann::json* answer,
                          size_t limit) const;

 private:
  base::Result<UploadView> uploadCall(const base::Context& ctx, std::string_view method,
                                      const std::string& path, const std::string& token,
                                      const std::optional<nlohmann::ordered_json>& body);

  Client(std::string origin, std::string loopbackHost, ClientOptions options);

  std::string origin_;
  std::string loopbackHost_;  // host of a loopback origin, "" otherwise
  ClientOptions options_;
  std::shared_ptr<detail::Transport> transport_;
};

// True for a token of the service's form: its prefix and 64 hexadecimal digits.
bool ValidToken(std::string_view token);

// True for a presigned part URL on object storage: https, no user information, no
// port, no fragment, and a host matching b2Host().
bool ValidPartURL(const std::string& url);

// The object-storage host pattern that part URLs must match.
const std::regex& b2Host();

}  // namespace brenvale::api
