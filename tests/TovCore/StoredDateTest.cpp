#include "TovCore/Support/StoredDate.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tov;

TEST(StoredDate, WritesUtcWithMillisecondsAndReadsBack) {
  const QDateTime local(QDate(2025, 3, 7), QTime(17, 5, 3, 250),
                        QTimeZone(QByteArrayLiteral("Asia/Shanghai")));
  EXPECT_EQ(storedDateText(local), QStringLiteral("2025-03-07 09:05:03.250"));

  const auto back = dateFromStoredText(u"2025-03-07 09:05:03.250");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, local);
  EXPECT_EQ(back->timeSpec(), Qt::UTC);

  EXPECT_EQ(dateFromStoredText(u"2024-02-29 23:59:59.999"),
            QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC));
  EXPECT_EQ(dateFromStoredText(u"0001-01-01 00:00:00.000"),
            QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(StoredDate, RefusesOtherForms) {
  for (const char16_t* text :
       {u"", u"2025-03-07 09:05:03", u"2025-03-07T09:05:03.250", u"2025-13-07 09:05:03.250",
        u" 2025-03-07 09:05:03.250", u"2025-02-29 09:05:03.250", u"2025-03-07 24:00:00.000",
        u"2025-03-07 09:60:03.250", u"0000-03-07 09:05:03.250", u"+025-03-07 09:05:03.250",
        u"2025-03-07 09:05:03.25 ", u"2025-03-07 09:05:03,250", u"２025-03-07 09:05:03.250",
        u"2025-03-07 09:05:03.2a0", u"2025/03/07 09:05:03.250",
        u"\u0662\u0660\u0662\u0665-03-07 09:05:03.250", u"2025-03-07 09:05:03.250Z"}) {
    SCOPED_TRACE(QString::fromUtf16(text).toStdString());
    EXPECT_FALSE(dateFromStoredText(text).has_value());
  }
}

TEST(StoredDate, PadsEveryFieldToItsWidth) {
  const QDateTime early(QDate(987, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
  EXPECT_EQ(storedDateText(early), QStringLiteral("0987-01-02 03:04:05.006"));
  EXPECT_EQ(dateFromStoredText(u"0987-01-02 03:04:05.006"), early);
}
