/*
 * Checks conversion between nanoseconds since 1970 and RFC 3339 text in both directions. Cases go
 * through formatting and back through parsing, and the comparisons tell the instant apart from the
 * offset it was written with. Others sit at the ends of the signed 64-bit range, where parsing
 * refuses text that does not fit while conversion from seconds and nanoseconds is held at the
 * nearest end.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <limits>

namespace brenvale::base {
namespace {

TEST(Time, FormatsWithTrimmedFractionAndZone) {
  struct Case {
    int64_t nanos;
    int32_t offset;
    const char* text;
  };
  // The offset moves only the written clock: second 1781522647 is 11:24:07 UTC, so 3600 shows
  // 12:24:07 and -16200 shows 06:54:07.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {1'781'522'647'500'000'000, 3600, "2026-06-15T12:24:07.5+01:00"},
      {1'781'522'647'000'000'001, -16200, "2026-06-15T06:54:07.000000001-04:30"},
      {951'782'400'123'456'789, 0, "2000-02-29T00:00:00.123456789Z"},
      {-1, 0, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    Time t = Time::FromUnixNanos(c.nanos, c.offset);
    EXPECT_EQ(t.FormatRFC3339(), c.text);
    auto back = Time::ParseRFC3339(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_TRUE(*back == t) << c.text;
  }
}

TEST(Time, SameInstantAcrossZones) {
  auto a = Time::ParseRFC3339("2026-12-15T11:24:07+01:00");
  auto b = Time::ParseRFC3339("2026-12-15T10:24:07Z");
  ASSERT_TRUE(a.ok() && b.ok());
  // Both are 10:24:07 UTC. Equal looks at the instant alone, while operator== also tells the
  // offsets 3600 and 0 apart.
  EXPECT_TRUE(a->Equal(*b));
  EXPECT_FALSE(*a == *b);
}

TEST(Time, RefusesMalformedText) {
  for (const char* bad :
       {"", "2026-12-15", "2026-12-15T11:24:07", "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z",
        "2026-12-15T11:24:07.Z", "2026-12-15T11:24:07.1234567891Z", "2026-12-15T11:24:07+0100",
        "2026-12-15T24:00:00Z", "2026-12-15T11:24:07Zjunk",
        // Instants that nanoseconds since 1970 cannot hold.
        "0970-01-01T00:00:00Z", "1677-09-21T00:12:43.145224191Z", "2262-04-11T23:47:16.854775808Z",
        "9999-12-31T23:59:59Z"}) {
    EXPECT_FALSE(Time::ParseRFC3339(bad).ok()) << bad;
  }
  auto first = Time::ParseRFC3339("1677-09-21T00:12:43.145224192Z");
  auto last = Time::ParseRFC3339("2262-04-11T23:47:16.854775807Z");
  ASSERT_TRUE(first.ok() && last.ok());
  EXPECT_EQ(first->UnixNanos(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(last->UnixNanos(), std::numeric_limits<int64_t>::max());
  // The ends written in another zone read back as the same instants.
  for (const char* text :
       {"1677-09-20T23:12:43.145224192-01:00", "2262-04-12T01:17:16.854775807+01:30"}) {
    auto t = Time::ParseRFC3339(text);
    ASSERT_TRUE(t.ok()) << text;
    EXPECT_EQ(t->FormatRFC3339(), text);
  }
}

TEST(Time, FileTimesBeyondTheRangeAreHeldAtItsEnds) {
  // Twenty thousand million seconds are 2e19 nanoseconds, past the 64-bit limit of about 9.22e18.
  EXPECT_EQ(Time::FromTimespec(-20'000'000'000, 0).UnixNanos(),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Time::FromTimespec(20'000'000'000, 5).UnixNanos(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Time::FromTimespec(1, 5).UnixNanos(), 1'000'000'005);
}

TEST(Time, MillisFloorBeforeEpoch) {
  // Truncating division would turn -1 ns into 0 ms; flooring gives -1.
  EXPECT_EQ(Time::FromUnixNanos(-1).UnixMillis(), -1);
  EXPECT_EQ(Time::FromUnixNanos(1'999'999).UnixMillis(), 1);
}

}  // namespace
}  // namespace brenvale::base
