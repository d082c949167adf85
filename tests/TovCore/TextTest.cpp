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
// White space is the tab and exactly the space separators (Zs) of Qt's Unicode tables, for
// every scalar.
TEST(Text, WhiteSpaceIsTheTabAndTheSpaceSeparators) {
  for (char32_t scalar = 0; scalar <= 0x10FFFF; ++scalar) {
    const bool expected = scalar == U'\t' || QChar::category(scalar) == QChar::Separator_Space;
    ASSERT_EQ(isWhitespace(scalar), expected) << "U+" << std::hex << static_cast<unsigned>(scalar);
  }
}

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
  // Flags right after a pictograph or an emoji sequence still pair from their own start.
  struct Case {
    const char* name;
    QString text;
    QList<qsizetype> boundaries;
  };
  const QList<Case> cases{
      {"laptop, two flags", QStringLiteral("💻🇨🇳🇺🇸"), {0, 2, 6, 10}},
      {"technologist, two flags", QStringLiteral("👩🏽‍💻🇨🇳🇺🇸"), {0, 7, 11, 15}},
      {"family, one flag, odd indicator", QStringLiteral("👨‍👩‍👧🇨🇳🇯x"), {0, 8, 12, 14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(graphemeBoundaries(c.text), c.boundaries);
    EXPECT_EQ(graphemeCount(c.text), c.boundaries.size() - 1);
  }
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

TEST(Text, MatchesAtStartOnlyWhereTheSubjectBegins) {
  const QRegularExpression marker = regex(QStringLiteral("-[ \\t]*\\[[ xX]?\\]"));
  EXPECT_TRUE(matchesAtStart(marker, QStringLiteral("- [x] done")));
  EXPECT_FALSE(matchesAtStart(marker, QStringLiteral("see - [x] done")));
  EXPECT_FALSE(matchesAtStart(marker, QString()));
}

TEST(Text, TrimsTheEndOnly) {
  EXPECT_EQ(trimmedEnd(u" \ta \t\u3000", TrimSet::whitespace), QStringLiteral(" \ta"));
  EXPECT_EQ(trimmedEnd(u"a\n \u00A0", TrimSet::whitespace), QStringLiteral("a\n"));
  EXPECT_EQ(trimmedEnd(u"\na\r\n\u2029 \u0085"), QStringLiteral("\na"));
  EXPECT_EQ(trimmedEnd(u"😀 "), QStringLiteral("😀"));
  EXPECT_EQ(trimmedEnd(u" \n"), QString());
}

// Trimming whitespace and newlines removes what \s matches in a pattern, so a trim by hand
// may stand in for "\s+\z". The one exception is U+180E, which the pattern engine still
// lists as a horizontal space though Unicode no longer counts it as white space.
TEST(Text, WhitespaceAndNewlinesAreWhatBackslashSMatches) {
  const QRegularExpression space = regex(QStringLiteral("\\A\\s\\z"));
  for (char32_t scalar = 0; scalar < 0x10000; ++scalar) {
    if (QChar::isSurrogate(scalar) || scalar == 0x180E)
      continue;
    const QString character = QString(QChar(char16_t(scalar)));
    EXPECT_EQ(isInTrimSet(scalar, TrimSet::whitespaceAndNewlines),
              space.match(character).hasMatch())
        << std::hex << std::uint32_t(scalar);
  }
}

// A surrogate pair is one scalar; a lone surrogate is one too, and reads as itself.
TEST(Text, DecodesScalars) {
  const QString text = QStringLiteral("a😀") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
  EXPECT_EQ(scalarCount(text), 5);
  EXPECT_EQ(scalarCount(QString()), 0);
  EXPECT_EQ(scalarAt(text, 1), (std::pair<char32_t, qsizetype>{0x1F600, 2}));
  EXPECT_EQ(scalarAt(text, 3), (std::pair<char32_t, qsizetype>{0xD800, 1}));
  EXPECT_EQ(scalarBefore(text, 3), (std::pair<char32_t, qsizetype>{0x1F600, 2}));
  EXPECT_EQ(scalarBefore(text, 6), (std::pair<char32_t, qsizetype>{0xDC00, 1}));
}

// Three rules read "Chinese character" three ways: the title rules only the unified block,
// the replacer and the language detector the ideographs of the first plane, the notes
// cleanup the whole Han script.
TEST(Text, TellsChineseCharactersByEachReading) {
  struct Case {
    const char* name;
    char32_t scalar;
    bool unified;
    bool bmpIdeograph;
    bool hanScript;
  };
  const Case cases[] = {
      {"unified ideograph", U'中', true, true, true},
      {"last of the unified block", 0x9FFF, true, true, true},
      {"extension A", 0x3400, false, true, true},
      {"compatibility ideograph", 0xF900, false, true, true},
      {"extension B", 0x20000, false, false, true},
      {"ideographic zero", 0x3007, false, false, true},
      {"iteration mark", 0x3005, false, false, true},
      {"kana", U'か', false, false, false},
      {"hangul", U'한', false, false, false},
      {"fullwidth comma", 0xFF0C, false, false, false},
      {"latin", U'a', false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = QStringLiteral("a") + QString::fromUcs4(&c.scalar, 1);
    EXPECT_EQ(isCjkUnifiedIdeograph(c.scalar), c.unified);
    EXPECT_EQ(containsCjkUnifiedIdeograph(text), c.unified);
    EXPECT_EQ(isBmpCjkIdeograph(c.scalar), c.bmpIdeograph);
    EXPECT_EQ(containsBmpCjkIdeograph(text), c.bmpIdeograph);
    EXPECT_EQ(containsHanScript(text), c.hanScript);
  }
}

// The language detector counts letters and marks; the todo key keeps numbers too.
TEST(Text, TellsLettersMarksAndNumbers) {
  struct Case {
    const char* name;
    char32_t scalar;
    bool letterOrMark;
    bool letterMarkOrNumber;
  };
  const Case cases[] = {
      {"latin letter", U'a', true, true},
      {"combining accent", 0x0301, true, true},
      {"spacing mark", 0x0903, true, true},
      {"ideograph", U'中', true, true},
      {"modifier letter", 0x02B0, true, true},
      {"decimal digit", U'7', false, true},
      {"arabic-indic digit", 0x0663, false, true},
      {"roman numeral", 0x216B, false, true},
      {"vulgar fraction", 0x00BD, false, true},
      {"hyphen", U'-', false, false},
      {"ideographic space", 0x3000, false, false},
      {"emoji", 0x1F600, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isLetterOrMark(c.scalar), c.letterOrMark);
    EXPECT_EQ(isLetterMarkOrNumber(c.scalar), c.letterMarkOrNumber);
  }
}

// Wherever the fast test claims a boundary, segmentation finds one, whatever stands
// around the pair: a joiner, a flag half, a prepended sign, a combining mark after.
TEST(Text, CertainGraphemeBoundariesAgreeWithSegmentation) {
  const char16_t units[] = {0x00,   u'\t', u'\r', u'\n', u' ',    u'a',   0x7F,   0x85,
                            0xA9,   0xAD,  0xE9,  0x2FF, 0x300,   0x3000, 0x3007, 0x3029,
                            0x302A, 0x3400, 0x4E00, 0x9FFF, 0xAC00, 0xFF01, 0xFF5E, 0x200D};
  const QString before[] = {QString(), QStringLiteral("\u200D"), QStringLiteral("🇨"),
                            QStringLiteral("\u0600"), QStringLiteral("\u1100"),
                            QStringLiteral("👨")};
  const QString after[] = {QString(), QStringLiteral("\u0301"), QStringLiteral("\u200D👩"),
                           QStringLiteral("🇳")};
  bool claimedAny = false;
  for (const char16_t first : units) {
    for (const char16_t second : units) {
      if (!isCertainGraphemeBoundary(QChar(first), QChar(second)))
        continue;
      claimedAny = true;
      for (const QString& head : before) {
        for (const QString& tail : after) {
          const QString text = head + QChar(first) + QChar(second) + tail;
          const QList<qsizetype> boundaries = graphemeBoundaries(text);
          EXPECT_TRUE(boundaries.contains(head.size() + 1))
              << std::hex << unsigned(first) << ' ' << unsigned(second) << ' '
              << head.toStdString() << ' ' << tail.toStdString();
        }
      }
    }
  }
  EXPECT_TRUE(claimedAny);
  // CR LF is one character; a combining mark or a joiner attaches to what precedes it.
  EXPECT_FALSE(isCertainGraphemeBoundary(QChar(u'\r'), QChar(u'\n')));
  EXPECT_FALSE(isCertainGraphemeBoundary(QChar(u'a'), QChar(0x0301)));
  EXPECT_FALSE(isCertainGraphemeBoundary(QChar(u'a'), QChar(0x200D)));
  EXPECT_FALSE(isCertainGraphemeBoundary(QChar(0xAC00), QChar(0xAC00)));
}

TEST(Text, ComparesCanonicallyEquivalentTexts) {
  EXPECT_TRUE(canonicallyEqual(u"Caf\u00E9", u"Cafe\u0301"));
  EXPECT_TRUE(canonicallyEqual(u"\uAC00", u"\u1100\u1161"));
  EXPECT_FALSE(canonicallyEqual(u"Caf\u00E9", u"Cafe"));
  EXPECT_FALSE(canonicallyEqual(u"\uFB00", u"ff"));  // compatibility, not canonical
}
