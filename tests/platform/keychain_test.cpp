// Runs against a real Secret Service (see with_keyring.sh), against a keyring that never
// answers and without any (see with_stuck_keyring.sh); each suite is started as its own
// process so that no bus connection is cached from another.
#include "platform/keychain.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "api/errors.h"
#include "support/temp_dir.h"

namespace brenvale::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const base::Context bg = base::Context::Background();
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
  auto missing = keychain.Load(bg, kProduction);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(Is(missing.error(), api::ErrNoCredential));
  EXPECT_EQ(missing.error().Message(), "no saved connection");
  EXPECT_EQ(keychain.Delete(bg, kProduction), base::Error());

  ASSERT_EQ(keychain.Save(bg, kProduction, "bvu_first"), base::Error());
  auto first = keychain.Load(bg, kProduction);
  ASSERT_TRUE(first.ok()) << first.error().Message();
  EXPECT_EQ(*first, "bvu_first");
  EXPECT_EQ(lookupWithSecretTool(kProduction), "bvu_first");

  ASSERT_EQ(keychain.Save(bg, kProduction, "bvu_second"), base::Error());
  auto second = keychain.Load(bg, kProduction);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "bvu_second");

  ASSERT_EQ(keychain.Delete(bg, kProduction), base::Error());
  auto gone = keychain.Load(bg, kProduction);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(Is(gone.error(), api::ErrNoCredential));
  EXPECT_EQ(lookupWithSecretTool(kProduction), "");
  EXPECT_EQ(keychain.Delete(bg, kProduction), base::Error());
}

TEST(Keychain, KeepsOriginsApart) {
  Keychain keychain;
  const std::string kPrefix = "http://127.0.0.1:878";  // a prefix of kLoopback
  ASSERT_EQ(keychain.Save(bg, kProduction, "bvu_production"), base::Error());
  ASSERT_EQ(keychain.Save(bg, kLoopback, "bvu_loopback"), base::Error());

  EXPECT_EQ(*keychain.Load(bg, kProduction), "bvu_production");
  EXPECT_EQ(*keychain.Load(bg, kLoopback), "bvu_loopback");
  EXPECT_TRUE(Is(keychain.Load(bg, kPrefix).error(), api::ErrNoCredential));

  ASSERT_EQ(keychain.Delete(bg, kLoopback), base::Error());
  EXPECT_TRUE(Is(keychain.Load(bg, kLoopback).error(), api::ErrNoCredential));
  auto kept = keychain.Load(bg, kProduction);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, "bvu_production");
  ASSERT_EQ(keychain.Delete(bg, kProduction), base::Error());
}

// The three calls and the error each reports when the store fails.
struct StoreCall {
  const char* name;
  base::Error failure;
  std::function<base::Error(Keychain&, const base::Context&)> run;
};

const StoreCall kCalls[] = {
    {"load", ErrCredentialRead,
     [](Keychain& k, const base::Context& ctx) { return k.Load(ctx, kProduction).error(); }},
    {"save", ErrCredentialSave,
     [](Keychain& k, const base::Context& ctx) { return k.Save(ctx, kProduction, "bvu_secret"); }},
    {"delete", ErrCredentialDelete,
     [](Keychain& k, const base::Context& ctx) { return k.Delete(ctx, kProduction); }},
};

// The stand-in keyring the process was started with ("--prompt", "--silent"), "--none"
// for a bus without one, or "" outside with_stuck_keyring.sh.
std::string stuckKeyring() {
  const char* mode = std::getenv("STUCK_KEYRING");
  return mode ? mode : "";
}

// A keyring that keeps every call waiting: a locked one whose password prompt nobody
// sees (a locked item is not removed, so only a silent one keeps a removal waiting).
TEST(KeychainWithAStuckKeyring, GivesUpAfterItsTimeOutOrWhenTheContextEnds) {
  const std::string mode = stuckKeyring();
  ASSERT_TRUE(mode == "--prompt" || mode == "--silent") << "run by with_stuck_keyring.sh";
  for (const StoreCall& call : kCalls) {
    if (mode == "--prompt" && std::string(call.name) == "delete") continue;
    SCOPED_TRACE(call.name);
    {
      Keychain keychain(300ms);
      const auto start = Clock::now();
      base::Error err = call.run(keychain, bg);
      const auto took = Clock::now() - start;
      EXPECT_TRUE(Is(err, call.failure)) << err.Message();
      EXPECT_TRUE(Is(err, ErrKeyringNoAnswer)) << err.Message();
      EXPECT_EQ(err.Message(), call.failure.Message() + ": keyring did not answer");
      EXPECT_GE(took, 300ms);
      EXPECT_LT(took, 10s);
    }
    {
      // With the full time-out the call ends with its context, and says so.
      Keychain keychain;
      auto [ctx, cancel] = base::WithTimeout(bg, 300ms);
      const auto start = Clock::now();
      base::Error err = call.run(keychain, ctx);
      const auto took = Clock::now() - start;
      cancel();
      EXPECT_EQ(err, base::DeadlineExceeded) << err.Message();
      EXPECT_LT(took, 10s);
    }
  }
}

TEST(KeychainWithoutSecretService, ReportsThatThereIsNoneAndWritesNothing) {
  testing::TempDir home;
  // Before the first call into the bus library: a home folder that must stay empty (no
  // fallback file), and a session bus that is not there, unless the process runs on a
  // bus without a Secret Service.
  if (stuckKeyring() != "--none") {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus")).c_str(), 1);
  }
  ::unsetenv("DISPLAY");
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  Keychain keychain;
  for (const StoreCall& call : kCalls) {
    SCOPED_TRACE(call.name);
    const auto start = Clock::now();
    base::Error err = call.run(keychain, bg);
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_TRUE(Is(err, call.failure)) << err.Message();
    EXPECT_TRUE(Is(err, ErrNoKeyring)) << err.Message();
    EXPECT_FALSE(Is(err, api::ErrNoCredential));
    EXPECT_EQ(err.Message(), call.failure.Message() + ": no keyring available");
  }
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace brenvale::platform
