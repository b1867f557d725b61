#include "main/timestamp.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>

#include "support/environment.h"

namespace drovan {
namespace {

void set_zone(const std::string& tz) {
#ifdef _WIN32
  // The C runtime of Windows knows no zone names, only a zone's offsets
  // and, with a summer-time name, the United States' rules, which agree
  // with these zones' on the dates below.
  static const std::map<std::string, std::string> kRules = {{"Europe/Berlin", "CET-1CEST"},
                                                           {"America/New_York", "EST5EDT"}};
  auto rule = kRules.find(tz);
  testing::set_env("TZ", rule != kRules.end() ? rule->second : tz);
  ::_tzset();
#else
  testing::set_env("TZ", tz);
  ::tzset();
#endif
}

TEST(FormatTimestamp, ShownInTheLocalZone) {
  struct Case {
    const char* tz;
    const char* text;
    const char* shown;
  } cases[] = {
      {"UTC0", "2025-03-04T16:05:00Z", "2025-03-04 16:05"},
      {"Europe/Berlin", "2025-03-04T16:05:00Z", "2025-03-04 17:05"},
      {"Europe/Berlin", "2025-07-04T16:05:00Z", "2025-07-04 18:05"},  // summer time
      {"America/New_York", "2025-03-04T16:05:00Z", "2025-03-04 11:05"},
      {"UTC0", "2025-03-04T16:05:59.999+02:30", "2025-03-04 13:35"},
      {"UTC0", "2024-12-31T23:30:00-01:00", "2025-01-01 00:30"},
      {"UTC0", "2024-02-29t00:00:00z", "2024-02-29 00:00"},
      // The last value of each field is still valid.
      {"UTC0", "2025-12-31T23:59:59Z", "2025-12-31 23:59"},
      {"UTC0", "2025-04-30T00:00:00Z", "2025-04-30 00:00"},
      {"UTC0", "2025-06-30T23:59:60Z", "2025-06-30 23:59"},  // a leap second
      {"UTC0", "2025-03-04T16:05:00+23:59", "2025-03-03 16:06"},
      {"UTC0", "2025-03-04T16:05:00-00:59", "2025-03-04 17:04"},
      {"UTC0", "2000-02-29T12:00:00Z", "2000-02-29 12:00"},
  };
  for (const auto& c : cases) {
    set_zone(c.tz);
    EXPECT_EQ(format_timestamp(c.text), c.shown) << c.tz << " " << c.text;
  }
}

TEST(FormatTimestamp, AnythingElseShownUnchanged) {
  set_zone("Europe/Berlin");
  for (const char* text : {"", "yesterday", "2025-03-04", "2025-03-04T16:05:00", "2025-03-04T16:05Z",
                           "2025-13-04T16:05:00Z", "2025-02-29T16:05:00Z", "2025-03-04T24:00:00Z",
                           "2025-03-04T16:05:00Z trailing", "2025-03-04T16:05:00.Z", "1741104300",
                           // One past the last value of each field.
                           "2025-00-04T16:05:00Z", "2025-03-00T16:05:00Z", "2025-03-32T16:05:00Z",
                           "2025-04-31T16:05:00Z", "2025-03-04T16:60:00Z", "2025-03-04T16:05:61Z",
                           "2025-03-04T16:05:00+24:00", "2025-03-04T16:05:00+00:60", "1900-02-29T16:05:00Z"}) {
    EXPECT_EQ(format_timestamp(text), text);
  }
}

}  // namespace
}  // namespace drovan
