/*
 * Feeds text to GrowingText piece by piece, as a stream would, and holds its running count against
 * text::graphemeCount over everything joined so far. Many pieces break inside a character, so
 * adding up the counts of single pieces would give wrong totals.
 */
#include "TovProviders/Chat/GrowingText.h"

#include "TovCore/Support/Text.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

// The count after each piece equals a count of the whole text so far, also where a piece
// extends the character before it.
TEST(GrowingText, CountsLikeAWholePassAfterEveryPiece) {
  struct Case {
    const char* name;
    QStringList pieces;
  };
  // A new piece may leave the count unchanged: e gives 1, the combining mark keeps it at 1, and a
  // second mark with x makes it 2. Flag halves pair from the start of their run and not of the
  // piece, so the flag case counts 1, 1, 2, 3, 3.
  const Case cases[] = {
      {"plain and Chinese", {QStringLiteral("ab"), QStringLiteral("会"), QStringLiteral("议")}},
      {"combining mark", {QStringLiteral("e"), QStringLiteral("\u0301"), QStringLiteral("\u0301x")}},
      {"skin tone", {QStringLiteral("👍"), QStringLiteral("🏽"), QStringLiteral("!")}},
      {"family by joiners", {QStringLiteral("👨"), QStringLiteral("\u200D"), QStringLiteral("👩"),
                             QStringLiteral("\u200D👧")}},
      {"flags one half at a time", {QStringLiteral("🇨"), QStringLiteral("🇳"), QStringLiteral("🇯"),
                                    QStringLiteral("🇵🇫"), QStringLiteral("🇷")}},
      {"CR then LF", {QStringLiteral("a\r"), QStringLiteral("\nb")}},
      {"Hangul jamo", {QStringLiteral("\u1100"), QStringLiteral("\u1161"), QStringLiteral("\u11A8")}},
      {"marks and joiners after plain text",
       {QStringLiteral("会"), QStringLiteral("\u0301"), QStringLiteral("ab"), QStringLiteral("\u200D"),
        QStringLiteral("👍"), QStringLiteral("a"), QStringLiteral("\u20E3")}},
      {"plain text after a flag half", {QStringLiteral("🇨"), QStringLiteral("ab"), QStringLiteral("🇳")}},
      {"LF after CR in plain pieces", {QStringLiteral("x\r"), QStringLiteral("\n"), QStringLiteral("\n")}},
      {"Arabic prepend then plain", {QStringLiteral("\u0600"), QStringLiteral("12")}},
      {"empty pieces", {QString(), QStringLiteral("a"), QString()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrowingText text;
    QString whole;
    for (const QString& piece : c.pieces) {
      whole += piece;
      // append returns the count for the whole text so far, not for the piece.
      EXPECT_EQ(text.append(piece), text::graphemeCount(whole));
    }
    // The pieces must also come back joined and unchanged, empty ones included.
    EXPECT_EQ(text.text(), whole);
  }
}

} // namespace
} // namespace tov
