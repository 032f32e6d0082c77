// The plain-text diagnostics report that Settings copies to the clipboard: what a
// support request needs, and nothing that would let anyone act as the user.
#pragma once

#include <string>

#include "journal/store.h"

namespace brenvale::ui {

struct DiagnosticsFacts {
  std::string Version;
  std::string Channel;
  std::string Platform;
  std::string QtVersion;
  bool Tray = false;
  bool SecretService = false;
  bool Notifications = false;
  double UploadLimit = 0;   // MB/s; 0: none
  std::string UploadsWait;  // why uploads wait for the desktop; empty: they do not
  std::string Proxy;        // the service's proxy without credentials, "none"; empty: unknown
  journal::JournalSummary Journal;
  std::string Home;  // shown as "~"
};

// The report. Paths under Home start with "~"; anything shaped like a service token or
// a long secret (32 or more letters, digits, "-" or "_" in a row) is left out.
std::string diagnosticsReport(const DiagnosticsFacts& facts);

}  // namespace brenvale::ui
