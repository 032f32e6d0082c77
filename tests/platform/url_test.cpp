/*
 * Runs ParseURL over a table of links and compares each result with the code it should extract or
 * with a refusal. An accepted link yields its 64 hex digits after percent-decoding, in the letter
 * case they were sent in. Refusals share one error and one message, whichever rule the link broke.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale::platform {
namespace {

// 64 hex digits, the only length accepted. kLink is built from this string at start-up, so it has
// to stay below it in the file.
const std::string kCode = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
const std::string kLink = "brenvale-uploader://upload?handoff=" + kCode;

// One link and its expected outcome. An empty want can stand for refusal because an accepted code
// is never empty.
struct Case {
  std::string name;
  std::string link;
  std::string want;  // "" means refused
};

// Pads an accepted link with "&" (empty pieces are skipped) to exactly n bytes.
std::string padded(size_t n) { return kLink + std::string(n - kLink.size(), '&'); }

TEST(ParseURL, AcceptsOnlyTheUploadLinkForm) {
  // The first eight links are accepted, the rest refused. %41 decodes to "A" and replaces one
  // digit, so the length stays 64, while %23 decodes to "#", which is no hex digit. The NUL is
  // added as a one-character std::string because a literal would end there and leave the valid
  // kLink. The bytes E0 80 A6 are an overlong "&": a lenient decoder would see a harmless trailing
  // ampersand. The last UTF-8 case is valid text, yet refused as a second key.
  const Case cases[] = {
      {"plain", kLink, kCode},
      {"scheme in capitals", "BRENVALE-UPLOADER://upload?handoff=" + kCode, kCode},
      {"upper-case code kept", "brenvale-uploader://upload?handoff=" + kUpper, kUpper},
      {"trailing ampersand", kLink + "&", kCode},
      {"leading and doubled ampersands", "brenvale-uploader://upload?&&handoff=" + kCode, kCode},
      {"escaped digit decoded", "brenvale-uploader://upload?handoff=%41" + kCode.substr(1),
       "A" + kCode.substr(1)},
      {"escaped key decoded", "brenvale-uploader://upload?hand%6Fff=" + kCode, kCode},
      {"2048 bytes", padded(2048), kCode},

      {"2049 bytes", padded(2049), ""},
      {"host in capitals", "brenvale-uploader://UPLOAD?handoff=" + kCode, ""},
      {"other host", "brenvale-uploader://uploads?handoff=" + kCode, ""},
      {"escaped host", "brenvale-uploader://upl%6Fad?handoff=" + kCode, ""},
      {"other scheme", "https://upload?handoff=" + kCode, ""},
      {"no slashes", "brenvale-uploader:upload?handoff=" + kCode, ""},
      {"three slashes", "brenvale-uploader:///upload?handoff=" + kCode, ""},
      {"slash path", "brenvale-uploader://upload/?handoff=" + kCode, ""},
      {"longer path", "brenvale-uploader://upload/x?handoff=" + kCode, ""},
      {"port", "brenvale-uploader://upload:1?handoff=" + kCode, ""},
      {"empty port", "brenvale-uploader://upload:?handoff=" + kCode, ""},
      {"user", "brenvale-uploader://me@upload?handoff=" + kCode, ""},
      {"empty user", "brenvale-uploader://@upload?handoff=" + kCode, ""},
      {"fragment", kLink + "#x", ""},
      {"empty fragment", kLink + "#", ""},
      {"no query", "brenvale-uploader://upload", ""},
      {"empty query", "brenvale-uploader://upload?", ""},
      {"second value", kLink + "&handoff=" + kCode, ""},
      {"second key", kLink + "&x=1", ""},
      {"other key only", "brenvale-uploader://upload?code=" + kCode, ""},
      {"key without value", "brenvale-uploader://upload?handoff", ""},
      {"63 digits", "brenvale-uploader://upload?handoff=" + kCode.substr(1), ""},
      {"65 digits", kLink + "0", ""},
      {"non-hex digit", "brenvale-uploader://upload?handoff=g" + kCode.substr(1), ""},
      {"escaped hash in value", "brenvale-uploader://upload?handoff=%23" + kCode.substr(1), ""},
      {"escaped hash after value", kLink + "%23", ""},
      {"escaped hash in key", "brenvale-uploader://upload?handoff%23=" + kCode, ""},
      {"semicolon after value", kLink + ";x=1", ""},
      {"semicolon as separator", "brenvale-uploader://upload?x=1;handoff=" + kCode, ""},
      {"bad escape elsewhere", kLink + "&%zz", ""},
      {"truncated escape", kLink + "&%4", ""},
      {"plus becomes space", "brenvale-uploader://upload?handoff=+" + kCode.substr(1), ""},
      {"NUL after a valid link", kLink + std::string(1, '\0') + "x", ""},
      {"control character", "brenvale-uploader://upload?handoff=\t" + kCode.substr(1), ""},
      {"space", "brenvale-uploader://upload?handoff= " + kCode.substr(1), ""},
      {"leading space", " " + kLink, ""},
      {"overlong UTF-8 slash", "brenvale-uploader://upload\xC0\xAF?handoff=" + kCode, ""},
      {"overlong UTF-8 in query", kLink + "&\xE0\x80\xA6", ""},
      {"lone continuation byte", kLink + "&\x80", ""},
      {"UTF-16 surrogate", kLink + "&\xED\xA0\x80", ""},
      {"valid UTF-8 second key", kLink + "&\xC3\xA9", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    auto got = ParseURL(c.link);
    if (c.want.empty()) {
      // The assertion ends the test here, since error() below is meaningful only for a refusal;
      // the accepted branch guards *got the same way.
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_TRUE(Is(got.error(), ErrInvalidLink)) << c.name;
      EXPECT_EQ(got.error().Message(), "invalid upload destination link") << c.name;
    } else {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

}  // namespace
}  // namespace brenvale::platform
