/*
 * Checks how a long note is cut into chunks of bounded length. The first tests call single steps
 * directly: dropping leading callouts, cutting at headings, cutting a section at blank lines. The
 * later ones go through chunks(), which trims the note, returns it whole up to 20000 characters,
 * and otherwise packs its pieces, joined by a blank line, into chunks of at most 16000. Lengths
 * are grapheme clusters, not UTF-16 units, and many inputs sit right at a limit or one character
 * past it.
 */
#include "TovCore/Knowledge/SedimentNoteSplitter.h"

#include "TovCore/Support/Text.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

// `count` characters of one letter; the letter varies so that pieces can be told apart.
QString run(qsizetype count, QChar letter = u'a') {
  return QString(count, letter);
}

QList<qsizetype> pieceLengths(const QStringList& chunks) {
  QList<qsizetype> result;
  for (const QString& chunk : chunks)
    result.append(text::graphemeCount(chunk));
  return result;
}

} // namespace

TEST(SedimentNoteSplitter, StripHeaderRemovesOnlyLeadingCallouts) {
  struct Case {
    const char* name;
    QString input;
    QString expected;
  };
  // The header ends at the first line that is neither blank nor starts, once trimmed, with a
  // marker in this exact case. In the first case the later warning stays because the heading
  // before it has already ended the header.
  const Case cases[] = {
      {"info, warning and blank",
       QStringLiteral("> [!info] 生成于\n\n> [!warning] 缺失 2 段\n## 正文\n> [!warning] 后面"),
       QStringLiteral("## 正文\n> [!warning] 后面")},
      {"indented marker is trimmed first", QStringLiteral("  > [!info] x\n正文"),
       QStringLiteral("正文")},
      {"marker case matters", QStringLiteral("> [!Info] x\n正文"),
       QStringLiteral("> [!Info] x\n正文")},
      {"callout body stays", QStringLiteral("> [!info] 摘要\n> 第二行\n正文"),
       QStringLiteral("> 第二行\n正文")},
      {"only callouts", QStringLiteral("> [!info] a\n\n"), QString()},
      {"final line feed kept", QStringLiteral("正文\n"), QStringLiteral("正文\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SedimentNoteSplitter::stripHeader(c.input), c.expected);
  }
}

TEST(SedimentNoteSplitter, SectionsStartAtLevelTwoHeadingsOnly) {
  // Two number signs and a space at the very start of a line open a section, so the deeper,
  // indented and unspaced headings stay inside the first one. Blank lines at a section's end are
  // dropped.
  EXPECT_EQ(SedimentNoteSplitter::sections(
                QStringLiteral("前言\n## 一\n### 细节\n ## 缩进\n##标题\n\n## 二\n内容\n\n")),
            (QStringList{QStringLiteral("前言"),
                         QStringLiteral("## 一\n### 细节\n ## 缩进\n##标题"),
                         QStringLiteral("## 二\n内容")}));
  // Pairs of line feeds are cut from left to right: three leave one over at the head of the next
  // piece, four leave an empty piece between two cuts, which is dropped.
  EXPECT_EQ(SedimentNoteSplitter::cutSection(QStringLiteral("a\n\n\nb\n\n\n\nc")),
            (QStringList{QStringLiteral("a"), QStringLiteral("\nb"), QStringLiteral("c")}));
}

TEST(SedimentNoteSplitter, ShortNotesGoWhole) {
  EXPECT_TRUE(SedimentNoteSplitter::chunks(QStringLiteral(" \n\t\u3000\n")).isEmpty());
  // Trimming comes before counting: 20004 characters with the outer whitespace, exactly 20000
  // without it.
  const QString exactly = run(20000);
  EXPECT_EQ(SedimentNoteSplitter::chunks(QStringLiteral("\n\n") + exactly + QStringLiteral("\n ")),
            QStringList{exactly});
  const QString chinese = run(20000, u'字');
  EXPECT_EQ(SedimentNoteSplitter::chunks(chinese), QStringList{chinese});
  // Emoji with modifiers are one character each.
  QString emoji;
  for (int i = 0; i < 20000; ++i)
    emoji += QStringLiteral("👍🏽");
  EXPECT_EQ(SedimentNoteSplitter::chunks(emoji).size(), 1);
}

TEST(SedimentNoteSplitter, LongNotesArePackedUpToTheChunkLimit) {
  struct Case {
    const char* name;
    QString note;
    QList<qsizetype> expected;
  };
  const QString h = QStringLiteral("## ");  // 3 characters of a heading line
  // A join costs two characters: 9000 + 2 + 6998 is exactly 16000 and fits, while 6999 makes 16001
  // and starts a new chunk. In the last case the section has 17000 characters, too many for one
  // chunk, so it is cut into paragraphs of 5000, 6000 and 5996. The first two join the opening
  // 3000 as 3000 + 2 + 5000 + 2 + 6000 = 14004.
  const Case cases[] = {
      {"one over the threshold splits by sections",
       run(10000) + QStringLiteral("\n") + h + run(9997, u'b'), {10000, 10000}},
      {"9000 and 6998 share a chunk",
       run(9000) + QStringLiteral("\n") + h + run(6995, u'b') + QStringLiteral("\n") + h +
           run(9000, u'c'),
       {16000, 9003}},
      {"9000 and 6999 do not",
       run(9000) + QStringLiteral("\n") + h + run(6996, u'b') + QStringLiteral("\n") + h +
           run(9000, u'c'),
       {9000, 6999, 9003}},
      {"a long paragraph is sliced", run(25000), {16000, 9000}},
      {"paragraphs of a long section pack",
       run(3000) + QStringLiteral("\n") + h + run(4997, u'b') + QStringLiteral("\n\n") +
           run(6000, u'c') + QStringLiteral("\n\n") + run(5996, u'd'),
       {14004, 5996}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pieceLengths(SedimentNoteSplitter::chunks(c.note)), c.expected);
  }
}

TEST(SedimentNoteSplitter, ChunksKeepEveryPieceWhole) {
  // Lengths alone would not show where the cuts fall or what joins the pieces. The single line
  // feed before the heading comes back as a blank line, since packing puts its own separator
  // between pieces.
  const QString first = run(3000);
  const QString second = QStringLiteral("## ") + run(4997, u'b');
  const QString third = run(6000, u'c');
  const QString fourth = run(5996, u'd');
  const QStringList chunks = SedimentNoteSplitter::chunks(first + QStringLiteral("\n") + second +
                                                          QStringLiteral("\n\n") + third +
                                                          QStringLiteral("\n\n") + fourth);
  EXPECT_EQ(chunks, (QStringList{first + QStringLiteral("\n\n") + second +
                                     QStringLiteral("\n\n") + third,
                                 fourth}));
}

// Characters outside the basic plane take two UTF-16 units each: a long paragraph of them is
// still cut every maxChunkChars characters, and never inside one.
TEST(SedimentNoteSplitter, LongParagraphsAreCutByCharactersNotUnits) {
  QString emoji;
  for (int i = 0; i < 25000; ++i)
    emoji += QStringLiteral("😀");
  const QStringList chunks = SedimentNoteSplitter::chunks(emoji);
  EXPECT_EQ(pieceLengths(chunks), (QList<qsizetype>{16000, 9000}));
  EXPECT_EQ(chunks.join(QString()), emoji);
}

TEST(SedimentNoteSplitter, CarriageReturnBeforeTheJoinCountsOnce) {
  // "…\r" + "\n\n" + "…" holds CR LF as one character, so the packed chunk is one shorter
  // than the sum of its parts and a piece that fits only by that one character still fits.
  const QString note = run(9999) + QStringLiteral("\r\n\n") + run(2000, u'b') +
                       QStringLiteral("\n\n") + run(3997, u'c') + QStringLiteral("\n\n") +
                       run(5000, u'd');
  // The first piece is 9999 letters and the carriage return, 10000 characters. Joined, the sum is
  // 10000 + 2 + 2000 + 2 + 3997 = 16001, less one for the CR LF pair: exactly 16000.
  EXPECT_EQ(pieceLengths(SedimentNoteSplitter::chunks(note)), (QList<qsizetype>{16000, 5000}));
}
