// The lines of the search results' rows and the marked snippet.

#include "ColloquayMac/Model/SearchHitText.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Values/SearchResults.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

// Checks the texts of a search result row: the label saying where a hit was found, the snippet as
// rich text with the match in bold, the project line of a library hit, and the section titles with
// their counts. The label is also the prefix that highlightedSnippet puts before the snippet.
TEST(SearchHitText, PlaceLabelsNameWhereTheTextWasFound) {
  struct Case {
    SearchHitPlace place;
    const char* expected;
  };
  // Transcript positions are in milliseconds: 65'000 reads 01:05, and 3'725'000 reads 1:02:05 with
  // an hour in front. A title hit has no label.
  const Case cases[] = {
      {SearchHitPlace::title(), ""},
      {SearchHitPlace::note(), "纪要："},
      {SearchHitPlace::outline(), "大纲："},
      {SearchHitPlace::transcript(65'000), "转写 01:05："},
      {SearchHitPlace::transcript(3'725'000), "转写 1:02:05："},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SearchHitText::placeLabel(c.place), QString::fromUtf8(c.expected));
}

// Only the first occurrence, found without regard to case, is marked; markup in the
// snippet or the query is shown as text, never interpreted.
TEST(SearchHitText, MarksTheFirstOccurrenceAndEscapesEverything) {
  struct Case {
    const char* name;
    QString snippet;
    QString query;
    QString expected;
  };
  const QString open = QStringLiteral("<b style=\"color:#111\">");
  // The match has to be found in the raw snippet and the pieces escaped afterwards. In escaped
  // text the query "<script>" would no longer occur, and a query such as "amp" could match inside
  // an entity. An empty query marks nothing, but the snippet is still escaped.
  const Case cases[] = {
      {"upper case first", "Plan and plan", "plan", open + "Plan</b> and plan"},
      {"not found", "预算讨论", "交付", "预算讨论"},
      {"empty query", "a<b>", "", "a&lt;b&gt;"},
      {"markup around and in the match", "<i>x</i> & <script>", "<script>",
       "&lt;i&gt;x&lt;/i&gt; &amp; " + open + "&lt;script&gt;</b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SearchHitText::highlightedSnippet({}, c.snippet, c.query, "#111"), c.expected);
  }
  EXPECT_EQ(SearchHitText::highlightedSnippet("转写 01:05：", "我们<先>对齐", "对齐", "#111"),
            "转写 01:05：我们&lt;先&gt;" + open + "对齐</b>");
}

TEST(SearchHitText, LibraryLineShowsProjectAndSubtitle) {
  LibrarySearchHit hit;
  hit.kind = LibrarySearchKind::card;
  hit.projectID = ProjectRecord::uncategorizedID();
  hit.projectName = "未分类";
  hit.subtitle = "问答";
  EXPECT_EQ(SearchHitText::libraryLine(hit), "未分类 · 问答");
  hit.subtitle = "随想";
  EXPECT_EQ(SearchHitText::libraryLine(hit), "未分类 · 随想");
  hit.kind = LibrarySearchKind::person;
  hit.projectID = "P";
  hit.projectName = "产品评审";
  // An empty subtitle also drops the separator, so the line does not end in " · ".
  hit.subtitle.clear();
  EXPECT_EQ(SearchHitText::libraryLine(hit), "产品评审");
  EXPECT_EQ(SearchHitText::librarySectionTitle(LibrarySearchKind::todo, 1), "待办（1）");
  EXPECT_EQ(SearchHitText::meetingSectionTitle(12), "会议（12）");
}

} // namespace
} // namespace tov
