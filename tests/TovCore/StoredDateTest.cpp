#include "TovCore/StoredDate.h"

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
}

TEST(StoredDate, RefusesOtherForms) {
  for (const char16_t* text : {u"", u"2025-03-07 09:05:03", u"2025-03-07T09:05:03.250",
                               u"2025-13-07 09:05:03.250", u" 2025-03-07 09:05:03.250"}) {
    SCOPED_TRACE(QString::fromUtf16(text).toStdString());
    EXPECT_FALSE(dateFromStoredText(text).has_value());
  }
}
