/*
 * Checks errors as values that carry an identity besides their text. Errorf puts an error's
 * message into new text and keeps the error itself reachable, so Is finds it by identity and As
 * finds typed details through the wrapping. Result holds either a value or such an error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace brenvale::base {
namespace {

const Error ErrVersion = Error::New("saved queue version is not supported");
const Error ErrOther =
    Error::New("saved queue version is not supported");  // same text, other identity

// A plain struct with a Message() method is enough for Error::Make; no base class is involved.
struct HTTPErrorLike {
  int Status = 0;
  std::string Code;
  std::string Message() const { return "upload request could not be completed"; }
};

TEST(Error, EmptyIsSuccess) {
  Error ok;
  EXPECT_TRUE(ok.ok());
  // An Error converts to true when it holds a failure, the opposite of ok().
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.Message(), "");
  EXPECT_FALSE(Is(ok, ErrVersion));
}

TEST(Error, IdentityNotText) {
  EXPECT_TRUE(Is(ErrVersion, ErrVersion));
  EXPECT_FALSE(Is(ErrVersion, ErrOther));
}

TEST(Error, WrappingKeepsTextAndIdentity) {
  Error once = Errorf("{}: {}", ErrVersion, 12);
  EXPECT_EQ(once.Message(), "saved queue version is not supported: 12");
  EXPECT_TRUE(Is(once, ErrVersion));
  EXPECT_FALSE(Is(once, ErrOther));

  Error twice = Errorf("open journal: {}", once);
  EXPECT_TRUE(Is(twice, ErrVersion));

  // Two errors are wrapped here, and Is must find both: ErrOther directly, ErrVersion by way of
  // twice and once.
  Error joined = Errorf("{}: {}", ErrOther, twice);
  EXPECT_EQ(joined.Message(),
            "saved queue version is not supported: open journal: saved queue version is not "
            "supported: 12");
  EXPECT_TRUE(Is(joined, ErrVersion));
  EXPECT_TRUE(Is(joined, ErrOther));
}

TEST(Error, TypedDetailsFoundThroughWrapping) {
  Error typed = Error::Make(HTTPErrorLike{422, "invalid_jpeg"});
  Error wrapped = Errorf("complete: {}", typed);
  const auto* http = As<HTTPErrorLike>(wrapped);
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->Status, 422);
  EXPECT_EQ(http->Code, "invalid_jpeg");
  EXPECT_EQ(typed.Message(), "upload request could not be completed");
  EXPECT_EQ(As<HTTPErrorLike>(ErrVersion), nullptr);
}

TEST(Result, ValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  Result<int> bad = ErrVersion;
  EXPECT_FALSE(bad.ok());
  EXPECT_TRUE(Is(bad.error(), ErrVersion));
}

}  // namespace
}  // namespace brenvale::base
