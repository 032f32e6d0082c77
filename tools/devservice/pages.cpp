/*
 * Serves the HTML side of the service, where a person answers a waiting device, browses galleries,
 * makes upload links and views received photos. RegisterPages binds the handlers to one shared
 * Service, and they hold svc.mu() while they use its state. Approval runs from ConnectPage, which
 * puts the request id and form token in hidden fields, to ConnectDecision, which checks both and
 * leaves the change to DecidePairing; the device learns the outcome at a later poll. Names and ids
 * pass through Html on their way into a page body, so that they cannot turn into markup.
 */
#include "devservice/pages.h"

#include <openssl/crypto.h>

#include <fmt/format.h>

#include "devservice/galleries.h"
#include "devservice/html.h"
#include "devservice/http_util.h"
#include "devservice/pairing.h"
#include "devservice/uploads.h"

namespace brenvale::devservice {

namespace {

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not reveal how much
// of a guess was right. The sizes are compared first because it reads a.size() bytes from both
// buffers.
bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Title and text are escaped here, so callers pass plain text; markup given to it would show up
// literally.
void Notice(httplib::Response& res, int status, const std::string& title, const std::string& text) {
  SendPage(res, status, title, "<h1>" + Html(title) + "</h1><p>" + Html(text) + "</p>");
}

// Shows the approval form only for a request that exists, has not expired and is still undecided.
// It changes nothing: an expired entry is left in place for the device's poll or the next pairing
// start to remove.
void ConnectPage(Service& svc, const httplib::Request& req, httplib::Response& res) {
  const std::string id = req.get_param_value("request");
  std::lock_guard lock(svc.mu());
  auto it = svc.state().pairings.find(id);
  if (it == svc.state().pairings.end()) {
    Notice(res, 404, "Unknown request",
           "This connection request is unknown. Choose Connect account in the uploader again.");
    return;
  }
  const PairingRequest& p = it->second;
  // The expiry moment itself already counts as expired, the same boundary that DecidePairing and
  // the poll use.
  if (svc.Now() >= p.expires_at) {
    Notice(res, 410, "Request expired",
           "This connection request has expired. Choose Connect account in the uploader again.");
    return;
  }
  // An answered request stays in the map until the device polls, so reloading the page in that
  // time shows the answer instead of a second form.
  if (!p.decision.empty()) {
    Notice(res, 200, "Already answered",
           p.decision == "approved" ? "This device was approved." : "This device was denied.");
    return;
  }
  std::string accounts;
  for (const auto& a : svc.catalog().accounts)
    accounts += "<option value=\"" + Html(a.id) + "\">" + Html(a.name) + "</option>";
  // The device name comes from the client that started the pairing, so it is escaped like the
  // rest. The code is derived from the request id, which lets the person match this page to the
  // uploader in front of them. Both buttons submit the same form and differ in the "decision"
  // value they send.
  std::string body =
      "<h1>Connect BRENVALE Uploader</h1>"
      "<p>A device asks to upload to your galleries: <strong id=\"device\">" +
      Html(p.device_name) +
      "</strong>.</p>"
      "<p>Check that the uploader shows this code:</p>"
      "<p class=\"code\" id=\"code\">" +
      Html(PairingCode(p.request_id)) +
      "</p>"
      "<form method=\"post\" action=\"/uploader/connect\">"
      "<input type=\"hidden\" name=\"request\" value=\"" +
      Html(p.request_id) +
      "\">"
      "<input type=\"hidden\" name=\"form\" value=\"" +
      Html(p.form_token) +
      "\">"
      "<p><label>Account <select name=\"account\" id=\"account\">" +
      accounts +
      "</select></label></p>"
      "<button type=\"submit\" name=\"decision\" value=\"approve\" id=\"approve\">Approve</button> "
      "<button type=\"submit\" name=\"decision\" value=\"deny\" id=\"deny\">Deny</button>"
      "</form>";
  SendPage(res, 200, "Connect BRENVALE Uploader", body);
}

// Takes the posted form. The button values are "approve" and "deny", while the stored decision
// reads "approved" or "denied"; DecidePairing makes that change of wording.
void ConnectDecision(Service& svc, const httplib::Request& req, httplib::Response& res) {
  const std::string id = req.get_param_value("request");
  const std::string form = req.get_param_value("form");
  const std::string decision = req.get_param_value("decision");
  const std::string account = req.get_param_value("account");
  // Checked before the lock is taken. Without it, any other word would count as a denial in the
  // conditional further down.
  if (decision != "approve" && decision != "deny") {
    Notice(res, 400, "Not understood", "Choose Approve or Deny.");
    return;
  }
  std::lock_guard lock(svc.mu());
  auto it = svc.state().pairings.find(id);
  // The form token is sent out only inside the approval page, so a post that lacks it did not come
  // from that form. A wrong token gets the same answer as an unknown id, which avoids confirming
  // that the id exists.
  if (it == svc.state().pairings.end() || !SameSecret(form, it->second.form_token)) {
    Notice(res, 404, "Unknown request",
           "This connection request is unknown. Choose Connect account in the uploader again.");
    return;
  }
  // An absent account means the first one in the catalog. For a denial the account is passed along
  // but not looked at.
  std::string why =
      DecidePairing(svc, id, decision == "approve" ? Decision::kApprove : Decision::kDeny,
                    account.empty() ? svc.catalog().accounts.front().id : account);
  // "unknown" needs no branch, because the entry was found above and the lock has been held since.
  // "expired" and "decided" can still occur, as a form may stay open in the browser for a long
  // time.
  if (why == "expired") {
    Notice(res, 410, "Request expired",
           "This connection request has expired. Choose Connect account in the uploader again.");
  } else if (why == "decided") {
    Notice(res, 409, "Already answered", "This connection request was already answered.");
  } else if (why == "account") {
    Notice(res, 400, "Unknown account", "Choose one of the listed accounts.");
  } else if (decision == "approve") {
    svc.stats().Count("pairing.page_approved");
    Notice(res, 200, "Device approved", "You can return to BRENVALE Uploader.");
  } else {
    svc.stats().Count("pairing.page_denied");
    Notice(res, 200, "Device denied", "The uploader was not connected.");
  }
}

void IndexPage(Service& svc, const httplib::Request&, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  std::string body = "<h1>BRENVALE development service</h1>";
  for (const auto& a : svc.catalog().accounts) {
    body += "<h2>" + Html(a.name) + " <small>(" + Html(a.id) + ")</small></h2><ul>";
    for (const auto& g : a.galleries)
      body += "<li><a href=\"/galleries/" + Html(g.id) + "\">" + Html(GalleryDisplayName(g)) +
              "</a> · " + Html(g.owner_name) + "</li>";
    body += "</ul>";
  }
  SendPage(res, 200, "Galleries", body);
}

// Finds the account that holds the gallery and sets *out to the gallery itself. The first match in
// catalog order wins; with no match it returns null and leaves *out alone. Both pointers refer
// into the catalog rather than to copies.
const Account* OwnerOf(const Service& svc, const std::string& gallery_id, const Gallery** out) {
  for (const auto& a : svc.catalog().accounts)
    if (const Gallery* g = a.FindGallery(gallery_id)) {
      *out = g;
      return &a;
    }
  return nullptr;
}

// A form with a button rather than a plain link, because making an upload link is a POST. An empty
// scene_id stands for the gallery as a whole.
std::string LinkForm(const Gallery& g, const std::string& scene_id, const std::string& label) {
  return "<form method=\"post\" action=\"/galleries/" + Html(g.id) +
         "/handoff\" style=\"display:inline\"><input type=\"hidden\" name=\"scene\" value=\"" +
         Html(scene_id) + "\"><button type=\"submit\">" + Html(label) + "</button></form>";
}

void GalleryPage(Service& svc, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  const Gallery* g = nullptr;
  const Account* account = OwnerOf(svc, req.matches[1], &g);
  if (!account) {
    Notice(res, 404, "Unknown gallery", "There is no such gallery.");
    return;
  }
  std::string body = "<p><a href=\"/\">All galleries</a></p><h1>" + Html(GalleryDisplayName(*g)) +
                     "</h1><p>" + Html(account->name) + " · " + Html(g->owner_name) + "</p>";
  body += "<h2>Open in the uploader</h2><p>" + LinkForm(*g, "", "Upload link for the gallery");
  for (const auto& s : g->scenes) {
    body += ' ';
    body += LinkForm(*g, s.id, fmt::format("Upload link for scene “{}”", s.title));
  }
  body += "</p><h2>Received photos</h2>";
  std::string photos;
  // Uploads of every account share one map, so rows are filtered by account as well as by gallery.
  for (auto& [id, up] : svc.state().uploads) {
    if (up.account_id != account->id || up.gallery_id != g->id) continue;
    // Runs before the status is read below, so the row reflects any change it makes to the upload;
    // this is why the loop takes a mutable reference.
    Settle(svc, up);
    // The dash remains when the upload's scene is not found in this gallery.
    std::string scene = "—";
    if (const Scene* s = g->FindScene(up.scene_id)) scene = s->title;
    photos += "<tr><td>";
    // Photo answers 404 for any other status, so an image tag there would show as broken.
    if (up.status == "complete")
      photos += "<img src=\"/photos/" + Html(up.id) + ".jpg\" alt=\"" + Html(up.filename) + "\">";
    photos += "</td><td>" + Html(up.filename) + "</td><td>" + Html(scene) + "</td><td>" +
              Html(up.status) + (up.error_code.empty() ? "" : " (" + Html(up.error_code) + ")") +
              "</td><td>" + std::to_string(up.bytes) + " bytes</td></tr>";
  }
  body += photos.empty() ? "<p>No photos yet.</p>"
                         : "<table><tr><th></th><th>File</th><th>Scene</th><th>Status</th>"
                           "<th>Size</th></tr>" +
                               photos + "</table>";
  SendPage(res, 200, GalleryDisplayName(*g), body);
}

void HandoffForm(Service& svc, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  const Gallery* g = nullptr;
  const Account* account = OwnerOf(svc, req.matches[1], &g);
  if (!account) {
    Notice(res, 404, "Unknown gallery", "There is no such gallery.");
    return;
  }
  // A missing "scene" parameter reads as an empty string, the same value the whole-gallery button
  // sends.
  auto minted = MintHandoff(svc, account->id, g->id, req.get_param_value("scene"));
  if (!minted.ok()) {
    Notice(res, 404, "Unknown scene", "There is no such scene in this gallery.");
    return;
  }
  SendPage(res, 200, "Upload link",
           "<h1>Upload link</h1><p><a id=\"link\" href=\"" + Html(minted->link) +
               "\">Open uploader</a></p><p><code>" + Html(minted->link) +
               "</code></p><p><a href=\"/galleries/" + Html(g->id) +
               "\">Back to the gallery</a></p>");
}

// Sends the stored image for an upload whose status is "complete"; an unknown id, another status
// and missing pieces all give a bare 404 without a page.
void Photo(Service& svc, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  auto it = svc.state().uploads.find(req.matches[1]);
  if (it == svc.state().uploads.end() || it->second.status != "complete") {
    res.status = 404;
    return;
  }
  auto pieces = PhotoPieces(svc, it->second);
  if (pieces.empty()) {
    res.status = 404;
    return;
  }
  // The browser keeps no copy, so each view asks the service again.
  res.set_header("Cache-Control", "no-store");
  // Holds the browser to the declared image type instead of letting it guess one from the bytes.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(JoinBlobs(pieces), "image/jpeg");
}

}  // namespace

// The handlers keep a reference to svc, so it must outlive the server; main declares the Service
// first, which destroys the server before it.
void RegisterPages(httplib::Server& server, Service& svc) {
  // Adapts a three-argument handler to the two-argument form httplib calls, so the handlers can
  // stay free functions.
  auto bind = [&svc](auto fn) {
    return [&svc, fn](const httplib::Request& req, httplib::Response& res) { fn(svc, req, res); };
  };
  server.Get("/", Route(svc, "page.index", bind(IndexPage)));
  server.Get("/uploader/connect", Route(svc, "page.connect", bind(ConnectPage)));
  server.Post("/uploader/connect", Route(svc, "page.connect_decision", bind(ConnectDecision)));
  // The id pattern has no slash, so this route cannot take in the "/handoff" path. Gallery ids may
  // contain dots; the photo pattern below leaves them out, since a dot there begins the ".jpg"
  // ending.
  server.Get(R"(/galleries/([A-Za-z0-9_.-]+))", Route(svc, "page.gallery", bind(GalleryPage)));
  server.Post(R"(/galleries/([A-Za-z0-9_.-]+)/handoff)",
              Route(svc, "page.handoff", bind(HandoffForm)));
  server.Get(R"(/photos/([A-Za-z0-9_-]+)\.jpg)", Route(svc, "page.photo", bind(Photo)));
}

}  // namespace brenvale::devservice
