// The Turkish locale for a test's duration: the one where the C library's letter case
// of 'I' and 'i' is not ASCII's. Debian ships the locale's sources, not the compiled
// locale, so it is compiled (localedef) into a private folder once per process.
// active() is false, with failure() saying why, when it could not be made current.
#pragma once

#include <optional>
#include <string>

namespace brenvale::testing {

class TurkishLocale {
 public:
  TurkishLocale();   // makes tr_TR.UTF-8 the process's locale
  ~TurkishLocale();  // puts the previous locale back
  TurkishLocale(const TurkishLocale&) = delete;
  TurkishLocale& operator=(const TurkishLocale&) = delete;

  bool active() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

 private:
  std::string previous_;
  std::optional<std::string> locpath_;  // LOCPATH before, when it was set
  bool changedLocpath_ = false;
  std::string failure_;
};

}  // namespace brenvale::testing
