/*
 * Turns a set of collected facts into a plain-text report. The text is first assembled line by
 * line, with "none" or "no" standing in for several empty values. The finished text then passes
 * through redact and shortenHome, so job messages and folder paths get the same treatment as the
 * fixed lines.
 */
#include "ui/diagnostics.h"

#include <fmt/format.h>

#include <cctype>

#include "base/files.h"
#include "buildinfo/buildinfo.h"

namespace brenvale::ui {

namespace {

constexpr size_t kSecretLength = 32;

bool wordChar(char c) {
  // The cast matters because isalnum is undefined for negative values, which bytes of non-ASCII
  // text can be where char is signed.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Leaves out tokens and long secret-shaped runs.
std::string redact(const std::string& text) {
  const std::string& prefix = buildinfo::TokenPrefix();
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (!wordChar(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && wordChar(text[end])) ++end;
    std::string word = text.substr(i, end - i);
    // An empty prefix would be found in every word and blank the whole report, hence the first
    // test.
    const bool token = !prefix.empty() && word.find(prefix) != std::string::npos;
    // The whole word goes, not just the matching part: 31 word characters without the prefix stay,
    // 32 are replaced.
    out += token || word.size() >= kSecretLength ? "[removed]" : word;
    i = end;
  }
  return out;
}

// Replaces the home folder only where the path component ends. With home "/home/ann/", the
// trailing slash is dropped first; "/home/ann/a.jpg" becomes "~/a.jpg", while "/home/anna" stays
// because an "a" follows the match.
std::string shortenHome(const std::string& text, const std::string& home) {
  if (home.empty() || home == "/") return text;
  std::string base = home;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(base); at != std::string::npos; at = text.find(base, from)) {
    const size_t after = at + base.size();
    const bool whole = after == text.size() || text[after] == '/' || text[after] == '\n';
    out.append(text, from, at - from);
    out.append(whole ? std::string("~") : base);
    from = after;
  }
  out.append(text, from, std::string::npos);
  return out;
}

const char* yes(bool found) { return found ? "found" : "not found"; }

}  // namespace

std::string diagnosticsReport(const DiagnosticsFacts& f) {
  std::string out = "BRENVALE Uploader diagnostics\n";
  out += fmt::format("Version: {} ({})\n", f.Version, f.Channel);
  out += fmt::format("Platform: {}\n", f.Platform);
  out += fmt::format("Qt: {}\n", f.QtVersion);
  out += fmt::format("System tray: {}\n", yes(f.Tray));
  out += fmt::format("Secret Service: {}\n", yes(f.SecretService));
  out += fmt::format("Notification service: {}\n", yes(f.Notifications));
  out += f.UploadLimit > 0 ? fmt::format("Upload speed limit: {:.1f} MB/s\n", f.UploadLimit)
                           : std::string("Upload speed limit: none\n");
  out += fmt::format("Uploads wait: {}\n", f.UploadsWait.empty() ? "no" : f.UploadsWait);
  if (!f.Proxy.empty()) out += fmt::format("Proxy: {}\n", f.Proxy);
  out += fmt::format("Data folder: {}\n", base::DirName(f.Journal.Path));
  out += "Jobs by state:";
  if (f.Journal.States.empty()) out += " none";
  out += "\n";
  for (const auto& [state, count] : f.Journal.States) {
    out += fmt::format("  {}: {}\n", state, count);
  }
  out += "Recent job messages:";
  if (f.Journal.Messages.empty()) out += " none";
  out += "\n";
  for (const auto& message : f.Journal.Messages) out += "  " + message + "\n";
  return shortenHome(redact(out), f.Home);
}

}  // namespace brenvale::ui
