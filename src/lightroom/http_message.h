// The bridge's own HTTP messages: what a route sees of a request, the answer it fills
// in, and the reader through which it takes a request body.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvale::lightroom {

// Orders header names without regard to letter case; equal names keep the order in
// which they were set.
struct HeaderNameLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

struct HTTPRequest {
  std::string method;
  std::string target;  // as sent, query included
  std::string path;    // the target before any '?', percent escapes decoded
  std::string version;
};

// The header fields exactly as they arrived, in order: name and value without the white
// space around them, nothing decoded or dropped. Admission, the transport and the routes
// all read these same fields.
struct RawHeaders {
  std::vector<std::pair<std::string, std::string>> Fields;
  // How many fields have this name (any letter case).
  size_t Count(std::string_view name) const;
  // The first value of the field, "" when absent.
  std::string Get(std::string_view name) const;
};

struct HTTPResponse {
  int status = -1;  // -1: not set; the transport answers 200
  std::multimap<std::string, std::string, HeaderNameLess> headers;
  std::string body;

  // Adds a field; one whose name or value holds a line break is dropped.
  void set_header(std::string_view name, std::string_view value);
  // Sets the body and replaces the Content-Type.
  void set_content(std::string content, std::string_view contentType);
};

// The reason phrase of a status line, null for a status without one.
const char* ReasonPhrase(int status);

// Receives the next piece of a request body; false stops reading.
using BodyReceiver = std::function<bool(const char* data, size_t length)>;
// Passes the request body to the receiver as it arrives. false when the body could not
// be read whole, was too large, or the receiver stopped.
using BodyReader = std::function<bool(const BodyReceiver& receiver)>;

}  // namespace brenvale::lightroom
