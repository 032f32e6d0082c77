// Runs against a real Secret Service (see with_keyring.sh); the suite without one is
// started as its own process so that no bus connection is cached from the other.
#include "platform/keychain.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "api/errors.h"
#include "support/temp_dir.h"

namespace brenvale::platform {
namespace {

const std::string kProduction = "https://app.brenvale.com";
const std::string kLoopback = "http://127.0.0.1:8787";

// What another client of the Secret Service finds under our attributes.
std::string lookupWithSecretTool(const std::string& origin) {
  std::string command = "secret-tool lookup service com.brenvale.uploader.connection account '" +
                        origin + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "<popen failed>";
  std::string out;
  std::array<char, 256> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  ::pclose(pipe);
  return out;
}

TEST(Keychain, SavesReplacesLoadsAndDeletes) {
  Keychain keychain;
  auto missing = keychain.Load(kProduction);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(Is(missing.error(), api::ErrNoCredential));
  EXPECT_EQ(missing.error().Message(), "no saved connection");
  EXPECT_EQ(keychain.Delete(kProduction), base::Error());

  ASSERT_EQ(keychain.Save(kProduction, "bvu_first"), base::Error());
  auto first = keychain.Load(kProduction);
  ASSERT_TRUE(first.ok()) << first.error().Message();
  EXPECT_EQ(*first, "bvu_first");
  EXPECT_EQ(lookupWithSecretTool(kProduction), "bvu_first");

  ASSERT_EQ(keychain.Save(kProduction, "bvu_second"), base::Error());
  auto second = keychain.Load(kProduction);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "bvu_second");

  ASSERT_EQ(keychain.Delete(kProduction), base::Error());
  auto gone = keychain.Load(kProduction);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(Is(gone.error(), api::ErrNoCredential));
  EXPECT_EQ(lookupWithSecretTool(kProduction), "");
  EXPECT_EQ(keychain.Delete(kProduction), base::Error());
}

TEST(Keychain, KeepsOriginsApart) {
  Keychain keychain;
  const std::string kPrefix = "http://127.0.0.1:878";  // a prefix of kLoopback
  ASSERT_EQ(keychain.Save(kProduction, "bvu_production"), base::Error());
  ASSERT_EQ(keychain.Save(kLoopback, "bvu_loopback"), base::Error());

  EXPECT_EQ(*keychain.Load(kProduction), "bvu_production");
  EXPECT_EQ(*keychain.Load(kLoopback), "bvu_loopback");
  EXPECT_TRUE(Is(keychain.Load(kPrefix).error(), api::ErrNoCredential));

  ASSERT_EQ(keychain.Delete(kLoopback), base::Error());
  EXPECT_TRUE(Is(keychain.Load(kLoopback).error(), api::ErrNoCredential));
  auto kept = keychain.Load(kProduction);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, "bvu_production");
  ASSERT_EQ(keychain.Delete(kProduction), base::Error());
}

TEST(KeychainWithoutSecretService, ReportsFailuresAndWritesNothing) {
  testing::TempDir home;
  // Before the first call into the bus library: a session bus that is not there, and
  // a home folder that must stay empty (no fallback file).
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus")).c_str(), 1);
  ::unsetenv("DISPLAY");
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  Keychain keychain;
  auto loaded = keychain.Load(kProduction);
  ASSERT_FALSE(loaded.ok());
  EXPECT_TRUE(Is(loaded.error(), ErrCredentialRead));
  EXPECT_FALSE(Is(loaded.error(), api::ErrNoCredential));
  EXPECT_EQ(loaded.error().Message(), "could not read saved connection");

  base::Error saved = keychain.Save(kProduction, "bvu_secret");
  EXPECT_TRUE(Is(saved, ErrCredentialSave));
  EXPECT_EQ(saved.Message(), "could not save connection");

  base::Error deleted = keychain.Delete(kProduction);
  EXPECT_TRUE(Is(deleted, ErrCredentialDelete));
  EXPECT_EQ(deleted.Message(), "could not remove saved connection");

  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace brenvale::platform
