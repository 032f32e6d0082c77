// Which bytes are text: the forms a name in another encoding, or a broken one, takes.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale::base {
namespace {

TEST(UTF8, TakesTextAndRefusesEveryOtherByteSequence) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    bool text;
  } cases[] = {
      {"", true},
      {"IMG_0001.jpg", true},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x93\xb7", true},  // 2, 3 and 4 bytes
      {"\xf4\x8f\xbf\xbf", true},                           // U+10FFFF
      {"nul \0 inside"s, true},
      {"caf\xe9.jpg", false},       // Latin-1
      {"\x80", false},              // a continuation byte alone
      {"\xc3", false},              // cut short
      {"\xe2\x9c", false},          // cut short
      {"\xc0\xaf", false},          // "/" in two bytes
      {"\xe0\x80\xaf", false},      // "/" in three bytes
      {"\xf0\x80\x80\xaf", false},  // "/" in four bytes
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xff\xfe", false},          // never in UTF-8
      {"\xc3\xa9\xc3", false},      // valid, then cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUTF8(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace brenvale::base
