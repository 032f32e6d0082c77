/*
 * Holds the lookups and setters behind the bridge's messages. Request fields stay in a plain list
 * that is searched from the front, while answer fields live in a multimap ordered by
 * HeaderNameLess, so setting a name twice sends it twice. Names are matched without regard to
 * letter case on both sides.
 */
#include "lightroom/http_message.h"

#include <algorithm>
#include <utility>

#include "base/files.h"

namespace brenvale::lightroom {

namespace {
// Folds ASCII letters only, so the order does not depend on the process's locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
}  // namespace

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Comparing as unsigned puts bytes from 0x80 up after ASCII whether or not char is signed.
    // "content-type" and "Content-Type" are neither less than the other, which is what makes them
    // one key.
    return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
  });
}

size_t RawHeaders::Count(std::string_view name) const {
  size_t n = 0;
  for (const auto& field : Fields) n += base::EqualFold(field.first, name) ? 1 : 0;
  return n;
}

// An absent field and one sent empty both give "", and repeats after the first go unseen; Count
// tells these cases apart.
std::string RawHeaders::Get(std::string_view name) const {
  for (const auto& field : Fields) {
    if (base::EqualFold(field.first, name)) return field.second;
  }
  return "";
}

void HTTPResponse::set_header(std::string_view name, std::string_view value) {
  // answerHead writes names and values out as they are, so a line break inside one would end its
  // line early and let the rest pass for another field.
  if (hasLineBreak(name) || hasLineBreak(value)) return;
  headers.emplace(std::string(name), std::string(value));
}

void HTTPResponse::set_content(std::string content, std::string_view contentType) {
  body = std::move(content);
  // The old type has to go first, since set_header adds to the multimap and would leave two
  // Content-Type fields.
  headers.erase("Content-Type");
  set_header("Content-Type", contentType);
}

const char* ReasonPhrase(int status) {
  static constexpr std::pair<int, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocol"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choice"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {306, "unused"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return reason;
  }
  // Callers must test for null before using the phrase: 500, for one, is not in the table, and
  // answerHead puts in "Internal Server Error" itself.
  return nullptr;
}

}  // namespace brenvale::lightroom
