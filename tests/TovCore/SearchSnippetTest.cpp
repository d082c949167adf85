/*
 * Checks how SearchSnippet::make flattens line breaks, finds the first match of a query and cuts
 * an excerpt of radius graphemes on either side, with an ellipsis where text was dropped.
 * Positions in the result are graphemes of the snippet itself, counting a leading ellipsis.
 * Without a match the snippet is the opening of the body and carries no range. Tables of fixed
 * cases come first, then a long body, and last a randomized comparison with a slow reference that
 * tries pairs of grapheme boundaries.
 */
#include "TovCore/Meeting/SearchSnippet.h"

#include "TovCore/Support/Text.h"

#include <gtest/gtest.h>

#include <random>

using namespace tov;

namespace tov {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of SearchSnippet; elsewhere a failed comparison would not use it.
void PrintTo(const SearchSnippet& s, std::ostream* os) {
  *os << '"' << s.text.toStdString() << '"';
  if (s.matchRange)
    *os << " [" << s.matchRange->start << ", +" << s.matchRange->length << ")";
}
} // namespace tov

namespace {

using Range = SearchSnippet::Range;

QString searchText(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// 100 graphemes of Chinese with emoji: a flag, a thumbs-up with skin tone, a family joined
// by zero-width joiners and a combining accent, so that units and graphemes differ.
QString chineseBody() {
  // The pattern has 17 graphemes, so the loop below stops after three copies, at 51.
  const QString pattern = searchText("我们讨论了🇨🇳预算👍🏽进度👨‍👩‍👧和风险é。");
  QString body;
  while (text::graphemeCount(body) < 50)
    body += pattern;
  // Puts the four-character search text at graphemes 50 to 53: 50 of the pattern, 4 of the search
  // text, then 51 more, which makes 105 before the cut to 100.
  body = text::graphemePrefix(body, 50) + searchText("数据迁移") + body;
  return text::graphemePrefix(body, 100);
}

} // namespace

TEST(SearchSnippet, CutsAroundTheFirstMatchInGraphemes) {
  const QString body = chineseBody();
  // The expected slice in the first case counts on this length, so a wrong fixture stops the test
  // here.
  ASSERT_EQ(text::graphemeCount(body), 100);
  const QString ellipsis = searchText("…");
  struct Case {
    const char* name;
    QString body;
    QString query;
    std::int64_t radius;
    SearchSnippet expected;
  };
  // The range start includes the leading ellipsis. In the first case the match starts at 50, so
  // radius 20 begins the cut at 30 and takes 20 + 4 + 20 = 44 graphemes; the start is 1 + 20 = 21.
  // In the flag case "b" is grapheme 3 and radius 2 begins at 1, giving 1 + 2 = 3, because each
  // flag counts once.
  const Case cases[] = {
      {"match in the middle of Chinese text with emoji", body, searchText("数据迁移"), 20,
       {ellipsis + text::graphemeSlice(body, 30, 44) + ellipsis, Range{21, 4}}},
      {"match at the very start", searchText("预算评审👍🏽在周一，张三负责"), searchText("预算"), 3,
       {searchText("预算评审👍🏽…"), Range{0, 2}}},
      {"match reaching the end", searchText("周一开会，评审预算👍🏽"), searchText("预算👍🏽"), 2,
       {searchText("…评审预算👍🏽"), Range{3, 3}}},
      {"first of several matches", searchText("风险一，风险二"), searchText("风险"), 1, {searchText("风险一…"), Range{0, 2}}},
      {"radius 0 keeps only the match", searchText("abc预算def"), searchText("预算"), 0,
       {ellipsis + searchText("预算") + ellipsis, Range{1, 2}}},
      {"radius 0 at the start", searchText("预算def"), searchText("预算"), 0, {searchText("预算…"), Range{0, 2}}},
      {"whole body within the radius", searchText("预算"), searchText("预算"), 20, {searchText("预算"), Range{0, 2}}},
      {"flag counts as one character", searchText("a🇨🇳🇯🇵b中"), searchText("b"), 2, {searchText("…🇨🇳🇯🇵b中"), Range{3, 1}}},
      {"family emoji is one character", searchText("x👨‍👩‍👧y"), searchText("y"), 1, {searchText("…👨‍👩‍👧y"), Range{2, 1}}},
      {"upper-case query finds lower case and ranges over the body's text", searchText("see the Roadmap now"),
       searchText("ROADMAP"), 4, {searchText("…the Roadmap now"), Range{5, 7}}},
      {"query of two words finds them across a line break", searchText("第一行 next\nline 第二行"),
       searchText("next line"), 2, {searchText("…行 next line 第…"), Range{3, 9}}},
      {"CR LF becomes one space", searchText("甲\r\n乙"), searchText("甲 乙"), 1, {searchText("甲 乙"), Range{0, 3}}},
      {"lone CR becomes a space", searchText("甲\r乙"), searchText("乙"), 5, {searchText("甲 乙"), Range{2, 1}}},
      {"composed query finds decomposed text", searchText("cafe\u0301 au lait"), searchText("café"), 2,
       {searchText("cafe\u0301 a…"), Range{0, 4}}},
      {"decomposed query finds composed text", searchText("le café noir"), searchText("cafe\u0301"), 1,
       {searchText("… café …"), Range{2, 4}}},
      {"a base letter does not match inside an accented character", searchText("café cafe"), searchText("cafe"), 1,
       {searchText("… cafe"), Range{2, 4}}},
      {"a skin tone is never split off", searchText("赞👍🏽 好👍"), searchText("👍"), 1, {searchText("…好👍"), Range{2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SearchSnippet::make(c.body, c.query, c.radius), c.expected);
  }
  // 46 is the 44 graphemes of the cut plus one ellipsis at each end.
  EXPECT_EQ(text::graphemeCount(SearchSnippet::make(body, searchText("数据迁移"), 20).text), 46);
}

// The fallback shows up to 2 × radius graphemes, the same amount of context a match would get on
// its two sides together.
TEST(SearchSnippet, WithoutMatchKeepsTheOpening) {
  struct Case {
    const char* name;
    QString body;
    QString query;
    std::int64_t radius;
    QString expected;
  };
  // Line breaks are flattened in the body but not in the query, so a query holding a line feed
  // cannot match even an identical body. With radius 0 a non-empty body shrinks to the ellipsis
  // alone, while an empty body stays empty. The negative radius row is the one that does match.
  const Case cases[] = {
      {"short body returned whole and flattened", searchText("周会\n纪要👍🏽"), searchText("预算"), 20, searchText("周会 纪要👍🏽")},
      {"empty query behaves as not found", searchText("周会纪要"), searchText(""), 20, searchText("周会纪要")},
      {"longer body cut after 2 × radius", searchText("一二三四五六七"), searchText("八"), 2, searchText("一二三四…")},
      {"exactly 2 × radius characters: no ellipsis", searchText("一二三👍🏽"), searchText("八"), 2, searchText("一二三👍🏽")},
      {"cut never splits a flag", searchText("a🇨🇳🇯🇵b"), searchText("z"), 1, searchText("a🇨🇳…")},
      {"query with a line feed is never found", searchText("next\nline"), searchText("next\nline"), 20, searchText("next line")},
      {"radius 0", searchText("周会"), searchText("x"), 0, searchText("…")},
      {"empty body", searchText(""), searchText("x"), 3, searchText("")},
      {"negative radius counts as 0", searchText("周会"), searchText("周"), -5, searchText("周…")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchSnippet snippet = SearchSnippet::make(c.body, c.query, c.radius);
    EXPECT_EQ(snippet.text, c.expected);
    // Wrapping the literal in std::string compares the characters; two bare char pointers would
    // compare addresses.
    EXPECT_EQ(snippet.matchRange.has_value(), c.name == std::string("negative radius counts as 0"));
  }
}

TEST(SearchSnippet, LongBodyHitsFarFromTheStart) {
  QString body;
  for (int i = 0; i < 2000; ++i)
    body += searchText("第%1段：讨论预算👍🏽与进度🇨🇳，\n").arg(i);
  body += searchText("结论：Ship it👨‍👩‍👧。");
  // Radius 5 reaches back over the three characters "结论：", the space made from the last line feed
  // and the comma before it. The match therefore starts at 1 + 5 = 6 and is 7 long, and two
  // graphemes remain after it, so no closing ellipsis appears.
  const SearchSnippet snippet = SearchSnippet::make(body, searchText("ship IT"), 5);
  EXPECT_EQ(snippet, (SearchSnippet{searchText("…， 结论：Ship it👨‍👩‍👧。"), Range{6, 7}}));
  // A huge radius keeps everything.
  const SearchSnippet whole = SearchSnippet::make(body, searchText("ship it"), 1LL << 60);
  EXPECT_FALSE(whole.text.startsWith(searchText("…")));
  // The tail from the match on is 7 graphemes of "Ship it", one family emoji and one full stop, 9
  // in all.
  EXPECT_EQ(whole.matchRange->start, text::graphemeCount(whole.text) - 9);
}

// Random bodies from characters that stress segmentation and normalization, checked against
// a plain whole-text reference: every pair of grapheme boundaries compared to the query.
TEST(SearchSnippet, AgreesWithWholeTextReference) {
  const QStringList pieces{searchText("a"),  searchText("B"),   searchText("中"),   searchText("文"),  searchText(" "),  searchText("\n"),      searchText("\r\n"),
                           searchText("é"), searchText("e\u0301"), searchText("x\u0301"), searchText("👍"), searchText("👍🏽"), searchText("🇨🇳"),
                           searchText("🇯"), searchText("👨‍👩‍👧"), searchText("，"),    searchText("ß"),  searchText("K")};
  // The fixed seed makes a failing round come up again on the next run with the same standard
  // library.
  std::mt19937 random(20240301);
  // Gives a value from 0 to n - 1, so n must be at least 1; the callers below keep to that.
  const auto pick = [&](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
  for (int round = 0; round < 600; ++round) {
    QString body;
    for (qsizetype i = 0, n = pick(40); i < n; ++i)
      body += pieces[pick(pieces.size())];
    QString query;
    // About a quarter of the queries are random pieces, which often miss. The others are cut from
    // the body so that matches are frequent; an empty body then leaves the query empty, which
    // covers the not-found path.
    if (pick(4) == 0) {
      for (qsizetype i = 0, n = 1 + pick(3); i < n; ++i)
        query += pieces[pick(pieces.size())];
    } else if (!body.isEmpty()) {
      const QList<qsizetype> b = text::graphemeBoundaries(body);
      const qsizetype from = pick(b.size() - 1);
      // Takes 1 to 4 graphemes without running past the end. With 5 graphemes b has 6 entries;
      // from = 4 leaves min(4, 1) = 1, so to = 5, the last boundary.
      const qsizetype to = from + 1 + pick(std::min<qsizetype>(4, b.size() - 1 - from));
      query = body.sliced(b[from], b[to] - b[from]);
      // Upper-casing half of these exercises case-insensitive matching; "ß" even changes length,
      // to "SS", and the reference decides whether that still matches.
      if (pick(2) == 0)
        query = query.toUpper();
    }
    const qsizetype radius = pick(7);

    // Reference.
    QString t = body;
    // CR LF has to go first, or its two halves would become two spaces.
    t.replace(searchText("\r\n"), searchText(" ")).replace(searchText("\n"), searchText(" ")).replace(searchText("\r"), searchText(" "));
    // Boundaries are taken again because flattening changes offsets and can change the
    // segmentation.
    const QList<qsizetype> b = text::graphemeBoundaries(t);
    const qsizetype count = b.size() - 1;
    const QString q = query.normalized(QString::NormalizationForm_C);
    // Stands as the expected result unless the loops below find a match; an empty query skips
    // them.
    SearchSnippet expected{text::truncated(t, 2 * radius, searchText("…")), std::nullopt};
    bool found = false;
    // Rising i and then rising j pick the earliest start and, for that start, the shortest run
    // that matches. Setting found ends both loops.
    for (qsizetype i = 0; i < count && !q.isEmpty() && !found; ++i) {
      for (qsizetype j = i + 1; j <= count && !found; ++j) {
        // Both sides are compared in composed form, so "é" and "e" with a combining accent match
        // whichever side holds which.
        const QString candidate =
            t.sliced(b[i], b[j] - b[i]).normalized(QString::NormalizationForm_C);
        if (candidate.compare(q, Qt::CaseInsensitive) != 0)
          continue;
        found = true;
        // Clamping keeps the cut inside the text. With i = 4, j = 6, radius 2 and 10 graphemes,
        // the cut runs from 2 to 8 and the range becomes start 1 + 4 - 2 = 3, length 2.
        const qsizetype from = std::max<qsizetype>(0, i - radius);
        const qsizetype to = std::min<qsizetype>(count, j + radius);
        expected.text = (from > 0 ? searchText("…") : QString()) + t.sliced(b[from], b[to] - b[from]) +
                        (to < count ? searchText("…") : QString());
        expected.matchRange = Range{(from > 0 ? 1 : 0) + i - from, j - i};
      }
    }
    ASSERT_EQ(SearchSnippet::make(body, query, radius), expected)
        << "body \"" << body.toStdString() << "\" query \"" << query.toStdString() << "\" radius "
        << radius;
  }
}
