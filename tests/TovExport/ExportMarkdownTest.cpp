/*
 * Pins down the text helpers that turn meeting data into YAML front matter and Markdown: quoting,
 * lists, links, one-line texts, clock times, heading levels and segment order. The helpers are
 * called directly with literal input and compared with exact output, so a single changed space or
 * line feed fails a test. Larger sets of cases sit in tables, where a trace or a streamed value
 * names the row that failed. The tests share no state and can run in any order.
 */
#include "TovExport/ExportMarkdown.h"
#include "TovExport/ExportMeeting.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tov;
using namespace tov::ExportPlanner;
using namespace std::chrono_literals;

TEST(ExportMarkdown, QuotesTextsAsOneDoubleQuotedScalar) {
  struct Case {
    const char* name;
    QString input;
    QString expected;
  };
  // A doubled backslash in an expected literal is one backslash in the output. CR LF is not
  // handled as a pair: the carriage return becomes an escape and the line feed becomes a space,
  // which is why that row has both. Either way no raw line break is left inside the scalar.
  const Case cases[] = {
      {"empty", QString(), QStringLiteral("\"\"")},
      {"line feed becomes a space", QStringLiteral("a\nb"), QStringLiteral("\"a b\"")},
      {"CR LF", QStringLiteral("a\r\nb"), QStringLiteral("\"a\\r b\"")},
      {"control character", QStringLiteral("\u0001"), QStringLiteral("\"\\u0001\"")},
      {"unit separator", QStringLiteral("\u001F"), QStringLiteral("\"\\u001F\"")},
      {"delete", QStringLiteral("\u007F"), QStringLiteral("\"\\u007F\"")},
      {"tab", QStringLiteral("\t"), QStringLiteral("\"\\t\"")},
      {"quote and backslash", QStringLiteral("say \"hi\" \\o/"),
       QStringLiteral("\"say \\\"hi\\\" \\\\o/\"")},
      {"Chinese and emoji pass", QStringLiteral("周会👍🏽"), QStringLiteral("\"周会👍🏽\"")},
      {"YAML specials pass inside quotes", QStringLiteral("#1: - a"), QStringLiteral("\"#1: - a\"")},
      // A YAML 1.1 reader folds these into line breaks or refuses them raw.
      {"next line escaped", QStringLiteral("a\u0085b"), QStringLiteral("\"a\\u0085b\"")},
      {"line separator escaped", QStringLiteral("a\u2028b"), QStringLiteral("\"a\\u2028b\"")},
      {"paragraph separator escaped", QStringLiteral("\u2029"), QStringLiteral("\"\\u2029\"")},
      {"C1 control escaped", QStringLiteral("\u0080"), QStringLiteral("\"\\u0080\"")},
      {"non-character escaped", QStringLiteral("\uFFFE"), QStringLiteral("\"\\uFFFE\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted(c.input), c.expected);
  }
}

TEST(ExportMarkdown, BuildsListsLinksAndBlocks) {
  EXPECT_EQ(inlineList({}), QStringLiteral("[]"));
  EXPECT_EQ(inlineList({QStringLiteral("a")}), QStringLiteral("[\"a\"]"));
  // Entries are quoted one by one. Without the quotes YAML would read [[b]] as nested lists
  // instead of as the text of a link.
  EXPECT_EQ(inlineList({QStringLiteral("a"), QStringLiteral("[[b]]")}),
            QStringLiteral("[\"a\", \"[[b]]\"]"));
  EXPECT_EQ(wikiLink(u"2024-05-01 周会"), QStringLiteral("[[2024-05-01 周会]]"));
  // Values are written exactly as passed: x stays bare, and y keeps the quotes it came with. A
  // caller therefore has to quote free text before passing it in.
  EXPECT_EQ(frontMatter({{QStringLiteral("type"), QStringLiteral("x")},
                         {QStringLiteral("标题"), QStringLiteral("\"y\"")}}),
            QStringLiteral("---\ntype: x\n标题: \"y\"\n---\n"));
}

TEST(ExportMarkdown, CollapsesWhiteSpaceToOneLine) {
  EXPECT_EQ(singleLine(u"  a\tb\n c  "), QStringLiteral("a b c"));
  // QString compares null and empty strings as equal, so this checks that no text is left, not
  // that the result is null.
  EXPECT_EQ(singleLine(u"\u3000"), QString());
  EXPECT_EQ(singleLine(u"a\u2028\u00A0b\r\n"), QStringLiteral("a b"));
  EXPECT_EQ(singleLine(u"a\u200Bb"), QStringLiteral("a\u200Bb"));  // no White_Space
}

TEST(ExportMarkdown, FormatsClockTextsAndDurations) {
  // Offsets are cut to whole seconds and negative ones show as zero. The hour appears from
  // 3'600'000 ms on and is not padded: 36'061'000 ms is 10 h, 1 min and 1 s.
  const std::pair<std::chrono::milliseconds, const char*> clocks[] = {
      {0ms, "00:00"},       {59'999ms, "00:59"},        {65'000ms, "01:05"},
      {3'599'999ms, "59:59"}, {3'600'000ms, "1:00:00"}, {36'061'000ms, "10:01:01"},
      {-1ms, "00:00"},      {-5'000ms, "00:00"},        {-200ms, "00:00"},
  };
  for (const auto& [offset, expected] : clocks)
    EXPECT_EQ(clockText(offset), QString::fromLatin1(expected)) << offset.count();
  // Durations show the hours even when they are zero. Hours do not roll over into days: 360'000 s
  // divided by 3600 gives 100.
  const std::pair<std::chrono::seconds, const char*> durations[] = {
      {-3s, "00:00:00"}, {59s, "00:00:59"}, {3661s, "01:01:01"}, {360'000s, "100:00:00"},
  };
  for (const auto& [duration, expected] : durations)
    EXPECT_EQ(formatDuration(duration), QString::fromLatin1(expected)) << duration.count();
}

TEST(ExportMarkdown, DemotesHeadingsOfEmbeddedNotes) {
  struct Case {
    const char* name;
    QString markdown;
    QString expected;
  };
  // The title heading goes only when it is level 1, matches the title and is the first text; the
  // blank lines around it go too. Remaining headings drop one level, with level 6 as the floor,
  // and need a space after the marks, so "#tag" and "#" before a tab stay. A fence closes on its
  // own kind of mark: tildes do not end a backtick block, but backticks with trailing text do.
  const Case cases[] = {
      {"title heading removed", QStringLiteral("# 周会\n\n## 结论\n正文"),
       QStringLiteral("### 结论\n正文")},
      {"title with extra spaces", QStringLiteral("\n#  周会 \n\n正文"), QStringLiteral("正文")},
      {"level-2 title kept and demoted", QStringLiteral("## 周会\n正文"),
       QStringLiteral("### 周会\n正文")},
      {"other first heading kept", QStringLiteral("# 别的\n# 周会"),
       QStringLiteral("## 别的\n## 周会")},
      {"title heading alone", QStringLiteral("# 周会"), QString()},
      {"fenced code untouched",
       QStringLiteral("```mermaid\n# not a heading\n~~~\n# still code\n```  trailing\n# A"),
       QStringLiteral("```mermaid\n# not a heading\n~~~\n# still code\n```  trailing\n## A")},
      {"tilde fence", QStringLiteral("~~~\n# x\n```\n# y\n~~~\n# z"),
       QStringLiteral("~~~\n# x\n```\n# y\n~~~\n## z")},
      {"indented fence opens", QStringLiteral("  ```\n# x\n```\n# y"),
       QStringLiteral("  ```\n# x\n```\n## y")},
      {"indented heading stays", QStringLiteral("  # A"), QStringLiteral("  # A")},
      {"levels", QStringLiteral("##### E\n###### F\n####### G\n#tag\n#\n#\tT"),
       QStringLiteral("###### E\n###### F\n####### G\n#tag\n#\n#\tT")},
      {"empty", QString(), QString()},
      {"blank lines kept", QStringLiteral("  \n\n"), QStringLiteral("  \n\n")},
      {"trailing line feed kept", QStringLiteral("# 周会\n\n正文\n"), QStringLiteral("正文\n")},
      {"carriage returns stay", QStringLiteral("# A\r\nB\r"), QStringLiteral("## A\r\nB\r")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(demoteHeadings(c.markdown, u"周会"), c.expected);
  }
}

TEST(ExportMarkdown, OrdersSegmentsByStartKeepingTies) {
  const QList<ExportSegment> segments{
      {5000ms, std::nullopt, QStringLiteral("first")},
      {1000ms, std::nullopt, QStringLiteral("second")},
      {1000ms, QStringLiteral("A"), QStringLiteral("third")},
  };
  const QList<ExportSegment> ordered = orderedSegments(segments);
  ASSERT_EQ(ordered.size(), 3);
  // Starts of 5000, 1000 and 1000 ms give the input positions 1, 2, 0: the two ties stay in list
  // order and the late one moves to the end.
  EXPECT_EQ(ordered[0], segments[1]);
  EXPECT_EQ(ordered[1], segments[2]);
  EXPECT_EQ(ordered[2], segments[0]);
}

// Short lists are sorted stably by any library sort (insertion sort); a long one with many
// equal offsets shows whether ties keep their list order.
TEST(ExportMarkdown, OrdersManySegmentsWithEqualStartsInListOrder) {
  QList<ExportSegment> segments;
  // 7919 % 5 is 4, so the starts cycle through 0, 4, 3, 2 and 1 seconds and each value occurs 60
  // times. The text records the position in the input, which the tie check below reads back.
  for (int index = 0; index < 300; ++index)
    segments.append({std::chrono::milliseconds((index * 7919) % 5 * 1000), std::nullopt,
                     QString::number(index)});
  const QList<ExportSegment> ordered = orderedSegments(segments);
  // A size mismatch has to stop the test here, because the loop indexes by this size.
  ASSERT_EQ(ordered.size(), segments.size());
  for (qsizetype at = 1; at < ordered.size(); ++at) {
    SCOPED_TRACE(at);
    ASSERT_LE(ordered[at - 1].startMs, ordered[at].startMs);
    if (ordered[at - 1].startMs == ordered[at].startMs) {
      EXPECT_LT(ordered[at - 1].text.toInt(), ordered[at].text.toInt());
    }
  }
}
