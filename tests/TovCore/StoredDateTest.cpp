/*
 * Checks the conversion between instants and their stored text, a fixed form in UTC with
 * milliseconds. Writing and reading are tested as inverses, first on single dates and then day by
 * day over chosen spans of years. Reading takes UTF-16 text or UTF-8 bytes, and both must accept
 * and refuse the same input.
 */
#include "TovCore/Support/StoredDate.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tov;

TEST(StoredDate, WritesUtcWithMillisecondsAndReadsBack) {
  const QDateTime local(QDate(2025, 3, 7), QTime(17, 5, 3, 250),
                        QTimeZone(QByteArrayLiteral("Asia/Shanghai")));
  // Shanghai is eight hours ahead of UTC, so 17:05 is stored as 09:05.
  EXPECT_EQ(storedDateText(local), QStringLiteral("2025-03-07 09:05:03.250"));

  const auto back = dateFromStoredText(u"2025-03-07 09:05:03.250");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, local);
  // QDateTime equality compares instants and ignores the zone, so the UTC result needs its own
  // check.
  EXPECT_EQ(back->timeSpec(), Qt::UTC);

  EXPECT_EQ(dateFromStoredText(u"2024-02-29 23:59:59.999"),
            QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC));
  EXPECT_EQ(dateFromStoredText(u"0001-01-01 00:00:00.000"),
            QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(StoredDate, RefusesOtherForms) {
  // Many of these keep the full 23 characters, so a length check alone would not refuse them: a
  // sign, a space or a letter in place of a digit, or digits from other scripts. The rest have the
  // right shape but name no real date or time, such as 29 February in 1900 or 2100, which are not
  // leap years.
  for (const char16_t* text :
       {u"", u"2025-03-07 09:05:03", u"2025-03-07T09:05:03.250", u"2025-13-07 09:05:03.250",
        u" 2025-03-07 09:05:03.250", u"2025-02-29 09:05:03.250", u"2025-03-07 24:00:00.000",
        u"2025-03-07 09:60:03.250", u"0000-03-07 09:05:03.250", u"+025-03-07 09:05:03.250",
        u"1900-02-29 09:05:03.250", u"2100-02-29 00:00:00.000", u"2025-04-31 00:00:00.000",
        u"2025-03-07 09:05:03.25 ", u"2025-03-07 09:05:03,250", u"２025-03-07 09:05:03.250",
        u"2025-03-07 09:05:03.2a0", u"2025/03/07 09:05:03.250",
        u"\u0662\u0660\u0662\u0665-03-07 09:05:03.250", u"2025-03-07 09:05:03.250Z"}) {
    const QString form = QString::fromUtf16(text);
    SCOPED_TRACE(form.toStdString());
    EXPECT_FALSE(dateFromStoredText(form).has_value());
    EXPECT_FALSE(dateFromStoredText(QByteArrayView(form.toUtf8())).has_value());
  }
}

// Text and bytes name the instant Qt's calendar gives, across leap days, century years and
// the ends of months.
TEST(StoredDate, ReadsEveryDayAsTheCalendarCountsIt) {
  // Several spans start in the December before a century year, so both kinds are crossed: 1600 and
  // 2000 have a leap day, 1900 and 2100 do not. The 1969 span passes the epoch, where the
  // millisecond count changes sign, and the last ends with year 9999, the largest that four digits
  // hold.
  for (const QDate first : {QDate(1, 1, 1), QDate(1599, 12, 1), QDate(1899, 12, 1),
                            QDate(1969, 12, 1), QDate(1999, 12, 1), QDate(2099, 12, 1),
                            QDate(9996, 1, 1)}) {
    for (QDate date = first; date < first.addYears(4) && date.year() <= 9999;
         date = date.addDays(1)) {
      const QDateTime instant(date, QTime(23, 59, 58, 7), Qt::UTC);
      const QString text = storedDateText(instant);
      ASSERT_EQ(dateFromStoredText(text), instant) << text.toStdString();
      ASSERT_EQ(dateFromStoredText(QByteArrayView(text.toUtf8())), instant) << text.toStdString();
    }
  }
}

TEST(StoredDate, PadsEveryFieldToItsWidth) {
  // Each field is shorter than its column: year 987 becomes 0987 and 6 milliseconds become 006.
  // Fixed widths also make text order the same as time order.
  const QDateTime early(QDate(987, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
  EXPECT_EQ(storedDateText(early), QStringLiteral("0987-01-02 03:04:05.006"));
  EXPECT_EQ(dateFromStoredText(u"0987-01-02 03:04:05.006"), early);
}
