/*
 * Builds complete HTML pages: SendPage sets restrictive headers and wraps a title and body markup
 * in a fixed frame, and Html escapes plain text for use in it.
 */
#include "devservice/html.h"

namespace brenvale::devservice {

std::string Html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // One pass over the input, so the ampersands of inserted entities are not escaped again. Both
    // kinds of quote are covered because an attribute value may be enclosed in either.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void SendPage(httplib::Response& res, int status, const std::string& title,
              const std::string& body) {
  res.status = status;
  res.set_header("X-Frame-Options", "DENY");
  // Scripts fall under default-src 'none' and are blocked; inline style has to be allowed for the
  // style block below.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; "
                 "form-action 'self'; frame-ancestors 'none'");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
  // Escaping body here would destroy its markup, so the title alone passes through Html.
  std::string page =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>" +
      Html(title) +
      " · BRENVALE (development)</title>"
      "<style>body{font-family:sans-serif;max-width:60em;margin:2em auto;padding:0 1em}"
      ".code{font-family:monospace;font-size:2em;letter-spacing:.2em}"
      "img{max-width:12em;max-height:12em;margin:.3em}"
      "table{border-collapse:collapse}td,th{padding:.2em .6em;text-align:left}</style>"
      "</head><body>\n" +
      body + "\n</body></html>\n";
  res.set_content(page, "text/html; charset=utf-8");
}

}  // namespace brenvale::devservice
