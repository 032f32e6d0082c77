// URL checks shared by origin acceptance and part-URL validation. The text is parsed
// by curl (so only URLs curl would send to are accepted) and its authority is also
// read from the raw text, so that no normalisation by the parser can widen a check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenvale::api::detail {

struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // as written, without brackets or port
  bool hasUser = false;
  bool hasPort = false;
  std::string port;  // digits as written; may be empty with hasPort ("host:")
  // Everything after the authority: path, query and fragment as written.
  std::string rest;
  bool hasQuery = false;
  bool hasFragment = false;
};

// nullopt when the text does not parse as an absolute URL with an authority.
std::optional<URLParts> parseURL(const std::string& text);

// The host ("localhost", "127.0.0.1" or "::1") when text is "http://" (the scheme in
// any case), that host (IPv6 in brackets) and at most a port of 1 to 65535 written
// without leading zeros; else nullopt. These are the development origins a launch
// gives, recognised without loading the URL parser: parseURL reads each of them the
// same way, while some other texts it accepts are not recognised here.
std::optional<std::string> plainLoopbackOriginHost(std::string_view text);

// Escapes text as one URL path segment: everything but unreserved characters and
// "$&+:=@" is percent-encoded, and a segment of only dots is encoded whole so that
// it can never act as "." or "..".
std::string escapePathSegment(const std::string& text);

}  // namespace brenvale::api::detail
