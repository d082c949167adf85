/*
 * Checks how language choices are stored and how the output language of a transcript is found.
 * Detection leaves marker lines out, then weighs Han characters against words and against letters
 * of other scripts, with Chinese as the answer when nothing counts. A fixed choice passes through
 * resolve whatever the transcript holds, while the automatic one takes the detected language.
 * Small cases pin the exact thresholds, and fixture transcripts check the same rules on longer
 * text.
 */
#include "TovCore/LLM/OutputLanguage.h"

#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tov;
using namespace tov::TranscriptLanguageDetector;

namespace {

// The check on open matters because an unreadable file would give an empty string, and empty text
// is detected as Chinese, so a test that expects Chinese could pass without its fixture. It is
// EXPECT and not ASSERT because ASSERT cannot be used in a function that returns a value.
QString fixture(const char* name) {
  QFile file(test::fixturePath(QStringLiteral("transcripts/") + QLatin1String(name)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(file.readAll());
}

// The pieces are joined by single spaces, so `count` is also the number of separate words.
QString repeated(const QString& piece, int count) {
  QStringList pieces;
  for (int i = 0; i < count; ++i)
    pieces.append(piece);
  return pieces.join(u' ');
}

} // namespace

TEST(OutputLanguage, StoredTextsAndCaseOrder) {
  EXPECT_EQ(toStored(OutputLanguage::automatic), QStringLiteral("auto"));
  EXPECT_EQ(fromStored<OutputLanguage>(u"auto"), OutputLanguage::automatic);
  // The stored text is "auto", not the enumerator's name, and the resolved type has no such case:
  // by then a language must have been chosen.
  EXPECT_EQ(fromStored<OutputLanguage>(u"automatic"), std::nullopt);
  EXPECT_EQ(fromStored<ResolvedOutputLanguage>(u"auto"), std::nullopt);
  EXPECT_EQ(fromStored<ResolvedOutputLanguage>(u"English"), std::nullopt);
  ASSERT_EQ(allCases<OutputLanguage>().size(), 3u);
  EXPECT_EQ(allCases<OutputLanguage>()[0].value, OutputLanguage::automatic);
  EXPECT_EQ(allCases<OutputLanguage>()[2].value, OutputLanguage::english);
  EXPECT_EQ(json::recordText(json::Json(OutputLanguage::automatic)), "\"auto\"");
  EXPECT_EQ(json::Json("english").get<ResolvedOutputLanguage>(), ResolvedOutputLanguage::english);
  // An unknown text throws when decoded from JSON, whereas fromStored reports it as an empty
  // optional.
  EXPECT_THROW((void)json::Json("auto").get<ResolvedOutputLanguage>(), json::JsonError);
}

TEST(TranscriptLanguageDetector, StripsMarkerAndBlankLines) {
  struct Case {
    const char* name;
    QString input;
    QString expected;
  };
  // Lines end at line feeds, and a carriage return just before one is dropped. A lone carriage
  // return stays inside its line, so "===SEG 1===\rtext" does not end like a header and is kept,
  // while "===SEG 1===\rtext\r===" starts and ends like one and goes as a whole. Blank lines go
  // too, but kept lines retain their outer spaces.
  const Case cases[] = {
      {"only markers", QStringLiteral("===SEG 1 (00:00-00:10)===\n\n  \t\n【段落 2】\n[Segment 3]\n_[Missing audio]_"), QString()},
      {"bare header", QStringLiteral("===SEG===\nx"), QStringLiteral("x")},
      {"kept lines untrimmed", QStringLiteral("  a \r\n===SEG 2 (00:10-00:20) Bob===\r\n\tb"), QStringLiteral("  a \n\tb")},
      {"marker with spaces around", QStringLiteral(" \u3000_[Recording gap]_ \nz"), QStringLiteral("z")},
      {"text before the marker", QStringLiteral("x _[Recording gap]_"), QStringLiteral("x _[Recording gap]_")},
      {"segment without space", QStringLiteral("[Segment]\n【段落】"), QStringLiteral("[Segment]\n【段落】")},
      {"lone carriage returns do not split", QStringLiteral("===SEG 1===\rtext"), QStringLiteral("===SEG 1===\rtext")},
      {"whole text in marker shape", QStringLiteral("===SEG 1===\rtext\r==="), QString()},
      {"no final line feed", QStringLiteral("a\n\nb\n"), QStringLiteral("a\nb")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stripMarkerLines(c.input), c.expected);
  }
}

TEST(TranscriptLanguageDetector, CountsHanAgainstWordsAndOtherLetters) {
  const auto zh = ResolvedOutputLanguage::zhHans;
  const auto en = ResolvedOutputLanguage::english;
  const QString tenHan = QStringLiteral("我们今天讨论上线计划");
  struct Case {
    const char* name;
    QString input;
    ResolvedOutputLanguage expected;
  };
  // One Han character holds against two words: ten stand up to twenty words and lose to
  // twenty-one. Letters of other scripts weigh one to one, so four Han stay Chinese beside four
  // Hangul, but two do not. Ties go to Chinese. Words and other letters are not added up, as "café
  // 好" stays Chinese with one word and one other letter against a single Han character. In the
  // last case the header is not recognised, so its names count as words.
  const Case cases[] = {
      {"empty", QString(), zh},
      {"digits and punctuation", QStringLiteral("2024 — 10:30, 42%!"), zh},
      {"markers only", QStringLiteral("===SEG 1 (00:00-00:10) Alice===\n\n_[Missing audio]_"), zh},
      {"ten Han, twenty words", tenHan + u' ' + repeated(QStringLiteral("word"), 20), zh},
      {"ten Han, twenty-one words", tenHan + u' ' + repeated(QStringLiteral("word"), 21), en},
      {"one word", QStringLiteral("hello"), en},
      {"header names do not count", QStringLiteral("===SEG 3 (01:05-01:30) Alice===\n好"), zh},
      {"five Han, six kana", QStringLiteral("今日は会議ですかなかな"), en},
      {"Han and as many Hangul", QStringLiteral("会议计划 회의계획"), zh},
      {"Han fewer than Hangul", QStringLiteral("会议 회의계획"), en},
      {"words with apostrophe and hyphens", QStringLiteral("好 don't state-of-the-art"), zh},
      {"number is no word", QStringLiteral("好 2024 2025 2026"), zh},
      {"café: a word and another letter", QStringLiteral("café 好"), zh},
      {"accented letters count as other", QStringLiteral("好 éèê"), en},
      {"extension A and compatibility Han", QStringLiteral("\u3400\uF900 a b c d"), zh},
      {"supplementary Han counts as other", QString::fromUcs4(U"\U00020000\U00020001好"), en},
      {"marker hidden by lone carriage returns", QStringLiteral("===SEG Alice Bob Carol\r===\r好"), en},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect(c.input), c.expected);
  }
}

TEST(TranscriptLanguageDetector, DetectsRealTranscripts) {
  const QString chinese = fixture("chinese-notes-source.txt");
  const QString english = fixture("english-notes-source.txt");
  const QString mixed = fixture("mixed-outline-source.txt");
  EXPECT_EQ(detect(chinese), ResolvedOutputLanguage::zhHans);
  EXPECT_EQ(detect(english), ResolvedOutputLanguage::english);
  // Chinese speech with English jargon stays Chinese.
  EXPECT_EQ(detect(mixed), ResolvedOutputLanguage::zhHans);
  // The English gap marker line is dropped even with spaces around it.
  EXPECT_FALSE(stripMarkerLines(english).contains(QStringLiteral("_[")));
  // Segment headers must be gone from the stripped text, or their Latin letters would count
  // towards English.
  EXPECT_FALSE(stripMarkerLines(chinese).contains(QStringLiteral("SEG")));
}

TEST(TranscriptLanguageDetector, ResolveLocksFixedChoicesWithoutReading) {
  const QString chinese = fixture("chinese-notes-source.txt");
  const QString english = fixture("english-notes-source.txt");
  // Each fixed choice is paired with a transcript in the other language, so a resolve that
  // followed the detector would fail here.
  EXPECT_EQ(resolve(OutputLanguage::english, chinese), ResolvedOutputLanguage::english);
  EXPECT_EQ(resolve(OutputLanguage::zhHans, english), ResolvedOutputLanguage::zhHans);
  EXPECT_EQ(resolve(OutputLanguage::automatic, chinese), ResolvedOutputLanguage::zhHans);
  EXPECT_EQ(resolve(OutputLanguage::automatic, english), ResolvedOutputLanguage::english);
}
