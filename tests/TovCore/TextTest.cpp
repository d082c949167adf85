#include "TovCore/Support/Text.h"

#include <gtest/gtest.h>

using namespace tov::text;

// Trimming removes exactly its set: the ideographic space is white space, a line feed is
// not, and a no-break space inside the text stays.
TEST(Text, TrimsByItsNamedSet) {
  struct Case {
    const char* name;
    QString input;
    TrimSet set;
    QString expected;
  };
  const Case cases[] = {
      {"ideographic space", QStringLiteral("\u3000会议\u3000"), TrimSet::whitespace,
       QStringLiteral("会议")},
      {"line feed kept by whitespace", QStringLiteral("\n a \t"), TrimSet::whitespace,
       QStringLiteral("\n a")},
      {"line feed removed with newlines", QStringLiteral("\n a \r\n\u2028"),
       TrimSet::whitespaceAndNewlines, QStringLiteral("a")},
      {"next line", QStringLiteral("\u0085x\u0085"), TrimSet::whitespaceAndNewlines,
       QStringLiteral("x")},
      {"inner no-break space", QStringLiteral(" a\u00A0b "), TrimSet::whitespace,
       QStringLiteral("a\u00A0b")},
      {"only blanks", QStringLiteral(" \t\u3000"), TrimSet::whitespace, QString()},
      {"zero-width space is no white space", QStringLiteral("\u200Bx"),
       TrimSet::whitespaceAndNewlines, QStringLiteral("\u200Bx")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimmed(c.input, c.set), c.expected);
  }
}

TEST(Text, TellsWhiteSpaceCharacters) {
  for (const char16_t* blank : {u"\r\n", u"\u3000", u"\u2029", u" \u0301", u"\u00A0"})
    EXPECT_TRUE(isWhitespaceCharacter(QStringView(blank))) << QString::fromUtf16(blank).toStdString();
  for (const char16_t* other : {u"", u"a", u"\u200B", u"中", u"👍🏽"})
    EXPECT_FALSE(isWhitespaceCharacter(QStringView(other))) << QString::fromUtf16(other).toStdString();
}

// A family emoji, a flag and a combining accent are one character each.
TEST(Text, CountsAndCutsGraphemeClusters) {
  const QString family = QStringLiteral("👨‍👩‍👧");
  const QString flag = QStringLiteral("🇨🇳");
  const QString accented = QStringLiteral("e\u0301");
  const QString text = QStringLiteral("会") + family + flag + accented + QStringLiteral("x");

  EXPECT_EQ(graphemeCount(text), 5);
  EXPECT_EQ(graphemeCount(QString()), 0);
  EXPECT_EQ(graphemePrefix(text, 2), QStringLiteral("会") + family);
  EXPECT_EQ(graphemeSuffix(text, 2), accented + QStringLiteral("x"));
  EXPECT_EQ(graphemeSlice(text, 2, 2), flag + accented);
  EXPECT_EQ(graphemeSlice(text, 4, 10), QStringLiteral("x"));
  EXPECT_EQ(graphemePrefix(text, 99), text);
  EXPECT_EQ(graphemeSuffix(text, 0), QString());
  EXPECT_EQ(truncated(text, 3, u"…"), QStringLiteral("会") + family + flag + QStringLiteral("…"));
  EXPECT_EQ(truncated(text, 5, u"…"), text);
  EXPECT_EQ(graphemeBoundaries(QStringLiteral("ab")), (QList<qsizetype>{0, 1, 2}));
  // Regional indicators pair up from the left; an odd one out stands alone.
  EXPECT_EQ(graphemeCount(QStringLiteral("🇨🇳🇺🇸🇯")), 3);
}

// U+1F600 sorts after U+FF01 by code point, though its UTF-16 lead unit is smaller.
TEST(Text, ComparesByCodePoint) {
  const QString emoji = QStringLiteral("😀");
  const QString fullwidth = QStringLiteral("！");
  EXPECT_LT(QString::compare(emoji, fullwidth), 0);
  EXPECT_GT(compareCodePoints(emoji, fullwidth), 0);
  EXPECT_EQ(compareCodePoints(u"abc", u"abc"), 0);
  EXPECT_LT(compareCodePoints(u"ab", u"abc"), 0);
}

TEST(Text, RegexIsUnicodeAware) {
  EXPECT_TRUE(regex(QStringLiteral("^\\d+$")).match(QStringLiteral("١٢٣")).hasMatch());
  EXPECT_TRUE(regex(QStringLiteral("^\\s$")).match(QStringLiteral("\u3000")).hasMatch());
  EXPECT_TRUE(regex(QStringLiteral("\\bword\\b")).match(QStringLiteral("ü word")).hasMatch());
  // \z is the end of the text; $ would also match before a final line feed.
  EXPECT_FALSE(regex(QStringLiteral("a\\z")).match(QStringLiteral("a\n")).hasMatch());
  EXPECT_TRUE(regex(escapedPattern(u"a.b(")).match(QStringLiteral("xa.b(")).hasMatch());
  EXPECT_FALSE(regex(escapedPattern(u"a.b")).match(QStringLiteral("axb")).hasMatch());
}
