#include "lightroom/http_message.h"

#include <algorithm>

namespace brenvale::lightroom {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
}  // namespace

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
  });
}

void HTTPResponse::set_header(std::string_view name, std::string_view value) {
  if (hasLineBreak(name) || hasLineBreak(value)) return;
  headers.emplace(std::string(name), std::string(value));
}

void HTTPResponse::set_content(std::string content, std::string_view contentType) {
  body = std::move(content);
  headers.erase("Content-Type");
  set_header("Content-Type", contentType);
}

}  // namespace brenvale::lightroom
