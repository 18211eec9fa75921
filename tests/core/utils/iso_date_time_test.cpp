/*
 * Parses texts with parseIsoDateTime and compares the instant with a UTC text written by
 * formatIsoDateTimeUtc, so an accepted row exercises both functions. Rows without an expected text
 * must yield nullopt. Text that names no zone is tested apart, because its instant depends on the
 * machine's time zone.
 */
#include "core/utils/iso_date_time.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

struct ParseCase {
  const char* text;
  const char* utc;  // formatted UTC instant, or nullptr when the text must not parse
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.text;
}

class ParseIsoDateTime : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIsoDateTime, ReadsIsoTextAsAnInstant) {
  const ParseCase& c = GetParam();
  const auto parsed = parseIsoDateTime(QString::fromUtf8(c.text));
  // A rejected text leaves nothing to format, so the test ends before parsed is dereferenced.
  if (c.utc == nullptr) {
    EXPECT_EQ(parsed, std::nullopt);
    return;
  }
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(formatIsoDateTimeUtc(*parsed).toStdString(), c.utc);
}

// An offset is subtracted to reach UTC: 08:30 at +08:00 is 00:30, 08:30 at -0130 is 10:00, and
// 23:00 at -02:00 is 01:00 on the next day. Fractions come out with three digits, so .25 becomes
// .250. In the last two rows the offset pushes the instant out of the years 1 to 9999: 23:59:59 at
// -05:00 falls in year 10000.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseIsoDateTime,
    ::testing::Values(ParseCase{"2025-03-01T08:30:15Z", "2025-03-01T08:30:15.000Z"},
                      ParseCase{"2025-03-01T08:30:15.25Z", "2025-03-01T08:30:15.250Z"},
                      ParseCase{"2025-03-01T08:30:15.123456Z", "2025-03-01T08:30:15.123Z"},
                      ParseCase{"2025-03-01T08:30:15,5Z", "2025-03-01T08:30:15.500Z"},
                      ParseCase{"2025-03-01T08:30+08:00", "2025-03-01T00:30:00.000Z"},
                      ParseCase{"2025-03-01 08:30:00-0130", "2025-03-01T10:00:00.000Z"},
                      ParseCase{"20250301T083015+08", "2025-03-01T00:30:15.000Z"},
                      ParseCase{"2025-03-01T23:00:00-02:00", "2025-03-02T01:00:00.000Z"},
                      ParseCase{"2025-02-30", nullptr}, ParseCase{"2025-03-01T25:00Z", nullptr},
                      ParseCase{"next tuesday", nullptr}, ParseCase{"", nullptr},
                      ParseCase{"2025-03-01T08:30:15+0860", nullptr},
                      ParseCase{"2025-03-01T08:30:15Z trailing", nullptr},
                      ParseCase{"2025-03-01T08:30:15Z\n", nullptr},
                      ParseCase{"2025-03-01\n", nullptr},
                      ParseCase{"2025-03-01t08:30:15Z", nullptr},
                      ParseCase{"2025-03-01T08:30:15z", nullptr},
                      // Instants the ISO writer cannot give back as text.
                      ParseCase{"9999-12-31T23:59:59Z", "9999-12-31T23:59:59.000Z"},
                      ParseCase{"9999-12-31T23:59:59-05:00", nullptr},
                      ParseCase{"0001-01-01T00:30:00+01:00", nullptr}));

TEST(IsoDateTime, TextWithoutAZoneIsLocalTime) {
  const auto dateOnly = parseIsoDateTime("2025-03-01");
  const auto withTime = parseIsoDateTime("2025-03-01T08:30");
  ASSERT_TRUE(dateOnly && withTime);
  // A date alone means midnight at its start. QDateTime's equality compares instants, not how the
  // zone is stored.
  EXPECT_EQ(*dateOnly, QDateTime(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::systemTimeZone()));
  EXPECT_EQ(*withTime, QDateTime(QDate(2025, 3, 1), QTime(8, 30), QTimeZone::systemTimeZone()));
}

}  // namespace
