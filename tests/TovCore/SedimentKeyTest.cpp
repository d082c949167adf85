/*
 * Pins the rule that turns a name, title or term into a matching key: lower-case it, then drop
 * blanks, punctuation and symbols wherever they stand. A second function, comparable, evens out
 * composed and decomposed spellings, which the key itself keeps apart.
 */
#include "TovCore/Support/SedimentKey.h"

#include <gtest/gtest.h>

using namespace tov;

TEST(SedimentKey, LowerCasesAndRemovesSpacePunctuationAndSymbolsEverywhere) {
  struct Case {
    const char* name;
    QString input;
    QString expected;
  };
  // Text made of nothing but removable characters yields an empty key, so users of a key must
  // expect that. The sigma rows show that case mapping comes before removal: in "ΟΔΟΣ ΣΑΣ" the
  // first word ends in "ς" because the blank was still there; joined first, that sigma would stand
  // inside a word and become "σ".
  const Case cases[] = {
      {"latin words", QStringLiteral("Zhang San"), QStringLiteral("zhangsan")},
      {"hyphen", QStringLiteral("GPT-4o"), QStringLiteral("gpt4o")},
      {"slash", QStringLiteral("Q3/2025"), QStringLiteral("q32025")},
      {"symbols", QStringLiteral("$100+"), QStringLiteral("100")},
      {"underscore and stop", QStringLiteral(" A_B.c "), QStringLiteral("abc")},
      {"full-width brackets", QStringLiteral("张三（产品经理）"), QStringLiteral("张三产品经理")},
      {"ideographic space", QStringLiteral("张\u3000三"), QStringLiteral("张三")},
      {"middle dot", QStringLiteral("艾伦·图灵"), QStringLiteral("艾伦图灵")},
      {"only dashes, stops and blanks", QStringLiteral(" -- . \t\n—。"), QString()},
      {"full width is not folded", QStringLiteral("ＡＢ"), QStringLiteral("ａｂ")},
      {"emoji and math symbols", QStringLiteral("a👍=b|c~d^e"), QStringLiteral("abcde")},
      {"line separator and tab", QStringLiteral("x\u2028y\tz"), QStringLiteral("xyz")},
      {"full case mapping", QStringLiteral("İ"), QStringLiteral("i\u0307")},
      {"word-final sigma", QStringLiteral("ΟΔΟΣ ΣΑΣ"), QStringLiteral("οδοςσας")},
      {"sigma after an apostrophe", QStringLiteral("ΑΣ'"), QStringLiteral("ας")},
      {"lone sigma", QStringLiteral("Σ"), QStringLiteral("σ")},
      {"traditional stays", QStringLiteral("會議"), QStringLiteral("會議")},
      {"digits of other scripts stay", QStringLiteral("٣٤"), QStringLiteral("٣٤")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SedimentKey::make(c.input), c.expected);
  }
}

// Two keys must be compared through comparable: a plain comparison treats the two spellings of
// "café" as different, since make leaves the accent as it was written.
TEST(SedimentKey, CanonicallyEquivalentKeysCompareEqualButAreNotRewritten) {
  const QString composed = SedimentKey::make(QStringLiteral("Café"));
  const QString decomposed = SedimentKey::make(QStringLiteral("Cafe\u0301"));
  EXPECT_NE(composed, decomposed);
  EXPECT_EQ(decomposed, QStringLiteral("cafe\u0301"));
  EXPECT_EQ(SedimentKey::comparable(composed), SedimentKey::comparable(decomposed));
}
