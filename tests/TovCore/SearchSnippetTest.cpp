#include "TovCore/Meeting/SearchSnippet.h"

#include "TovCore/Support/Text.h"

#include <gtest/gtest.h>

#include <random>

using namespace tov;

namespace tov {
void PrintTo(const SearchSnippet& s, std::ostream* os) {
  *os << '"' << s.text.toStdString() << '"';
  if (s.matchRange)
    *os << " [" << s.matchRange->start << ", +" << s.matchRange->length << ")";
}
} // namespace tov

namespace {

using Range = SearchSnippet::Range;

QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// 100 graphemes of Chinese with emoji: a flag, a thumbs-up with skin tone, a family joined
// by zero-width joiners and a combining accent, so that units and graphemes differ.
QString chineseBody() {
  const QString pattern = u("我们讨论了🇨🇳预算👍🏽进度👨‍👩‍👧和风险é。");
  QString body;
  while (text::graphemeCount(body) < 50)
    body += pattern;
  body = text::graphemePrefix(body, 50) + u("数据迁移") + body;
  return text::graphemePrefix(body, 100);
}

} // namespace

TEST(SearchSnippet, CutsAroundTheFirstMatchInGraphemes) {
  const QString body = chineseBody();
  ASSERT_EQ(text::graphemeCount(body), 100);
  const QString ellipsis = u("…");
  struct Case {
    const char* name;
    QString body;
    QString query;
    std::int64_t radius;
    SearchSnippet expected;
  };
  const Case cases[] = {
      {"match in the middle of Chinese text with emoji", body, u("数据迁移"), 20,
       {ellipsis + text::graphemeSlice(body, 30, 44) + ellipsis, Range{21, 4}}},
      {"match at the very start", u("预算评审👍🏽在周一，张三负责"), u("预算"), 3,
       {u("预算评审👍🏽…"), Range{0, 2}}},
      {"match reaching the end", u("周一开会，评审预算👍🏽"), u("预算👍🏽"), 2,
       {u("…评审预算👍🏽"), Range{3, 3}}},
      {"first of several matches", u("风险一，风险二"), u("风险"), 1, {u("风险一…"), Range{0, 2}}},
      {"radius 0 keeps only the match", u("abc预算def"), u("预算"), 0,
       {ellipsis + u("预算") + ellipsis, Range{1, 2}}},
      {"radius 0 at the start", u("预算def"), u("预算"), 0, {u("预算…"), Range{0, 2}}},
      {"whole body within the radius", u("预算"), u("预算"), 20, {u("预算"), Range{0, 2}}},
      {"flag counts as one character", u("a🇨🇳🇯🇵b中"), u("b"), 2, {u("…🇨🇳🇯🇵b中"), Range{3, 1}}},
      {"family emoji is one character", u("x👨‍👩‍👧y"), u("y"), 1, {u("…👨‍👩‍👧y"), Range{2, 1}}},
      {"upper-case query finds lower case and ranges over the body's text", u("see the Roadmap now"),
       u("ROADMAP"), 4, {u("…the Roadmap now"), Range{5, 7}}},
      {"query of two words finds them across a line break", u("第一行 next\nline 第二行"),
       u("next line"), 2, {u("…行 next line 第…"), Range{3, 9}}},
      {"CR LF becomes one space", u("甲\r\n乙"), u("甲 乙"), 1, {u("甲 乙"), Range{0, 3}}},
      {"lone CR becomes a space", u("甲\r乙"), u("乙"), 5, {u("甲 乙"), Range{2, 1}}},
      {"composed query finds decomposed text", u("cafe\u0301 au lait"), u("café"), 2,
       {u("cafe\u0301 a…"), Range{0, 4}}},
      {"decomposed query finds composed text", u("le café noir"), u("cafe\u0301"), 1,
       {u("… café …"), Range{2, 4}}},
      {"a base letter does not match inside an accented character", u("café cafe"), u("cafe"), 1,
       {u("… cafe"), Range{2, 4}}},
      {"a skin tone is never split off", u("赞👍🏽 好👍"), u("👍"), 1, {u("…好👍"), Range{2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SearchSnippet::make(c.body, c.query, c.radius), c.expected);
  }
  EXPECT_EQ(text::graphemeCount(SearchSnippet::make(body, u("数据迁移"), 20).text), 46);
}

TEST(SearchSnippet, WithoutMatchKeepsTheOpening) {
  struct Case {
    const char* name;
    QString body;
    QString query;
    std::int64_t radius;
    QString expected;
  };
  const Case cases[] = {
      {"short body returned whole and flattened", u("周会\n纪要👍🏽"), u("预算"), 20, u("周会 纪要👍🏽")},
      {"empty query behaves as not found", u("周会纪要"), u(""), 20, u("周会纪要")},
      {"longer body cut after 2 × radius", u("一二三四五六七"), u("八"), 2, u("一二三四…")},
      {"exactly 2 × radius characters: no ellipsis", u("一二三👍🏽"), u("八"), 2, u("一二三👍🏽")},
      {"cut never splits a flag", u("a🇨🇳🇯🇵b"), u("z"), 1, u("a🇨🇳…")},
      {"query with a line feed is never found", u("next\nline"), u("next\nline"), 20, u("next line")},
      {"radius 0", u("周会"), u("x"), 0, u("…")},
      {"empty body", u(""), u("x"), 3, u("")},
      {"negative radius counts as 0", u("周会"), u("周"), -5, u("周…")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchSnippet snippet = SearchSnippet::make(c.body, c.query, c.radius);
    EXPECT_EQ(snippet.text, c.expected);
    EXPECT_EQ(snippet.matchRange.has_value(), c.name == std::string("negative radius counts as 0"));
  }
}

TEST(SearchSnippet, LongBodyHitsFarFromTheStart) {
  QString body;
  for (int i = 0; i < 2000; ++i)
    body += u("第%1段：讨论预算👍🏽与进度🇨🇳，\n").arg(i);
  body += u("结论：Ship it👨‍👩‍👧。");
  const SearchSnippet snippet = SearchSnippet::make(body, u("ship IT"), 5);
  EXPECT_EQ(snippet, (SearchSnippet{u("…， 结论：Ship it👨‍👩‍👧。"), Range{6, 7}}));
  // A huge radius keeps everything.
  const SearchSnippet whole = SearchSnippet::make(body, u("ship it"), 1LL << 60);
  EXPECT_FALSE(whole.text.startsWith(u("…")));
  EXPECT_EQ(whole.matchRange->start, text::graphemeCount(whole.text) - 9);
}

// Random bodies from characters that stress segmentation and normalization, checked against
// a plain whole-text reference: every pair of grapheme boundaries compared to the query.
TEST(SearchSnippet, AgreesWithWholeTextReference) {
  const QStringList pieces{u("a"),  u("B"),   u("中"),   u("文"),  u(" "),  u("\n"),      u("\r\n"),
                           u("é"), u("e\u0301"), u("x\u0301"), u("👍"), u("👍🏽"), u("🇨🇳"),
                           u("🇯"), u("👨‍👩‍👧"), u("，"),    u("ß"),  u("K")};
  std::mt19937 random(20240301);
  const auto pick = [&](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
  for (int round = 0; round < 600; ++round) {
    QString body;
    for (qsizetype i = 0, n = pick(40); i < n; ++i)
      body += pieces[pick(pieces.size())];
    QString query;
    if (pick(4) == 0) {
      for (qsizetype i = 0, n = 1 + pick(3); i < n; ++i)
        query += pieces[pick(pieces.size())];
    } else if (!body.isEmpty()) {
      const QList<qsizetype> b = text::graphemeBoundaries(body);
      const qsizetype from = pick(b.size() - 1);
      const qsizetype to = from + 1 + pick(std::min<qsizetype>(4, b.size() - 1 - from));
      query = body.sliced(b[from], b[to] - b[from]);
      if (pick(2) == 0)
        query = query.toUpper();
    }
    const qsizetype radius = pick(7);

    // Reference.
    QString t = body;
    t.replace(u("\r\n"), u(" ")).replace(u("\n"), u(" ")).replace(u("\r"), u(" "));
    const QList<qsizetype> b = text::graphemeBoundaries(t);
    const qsizetype count = b.size() - 1;
    const QString q = query.normalized(QString::NormalizationForm_C);
    SearchSnippet expected{text::truncated(t, 2 * radius, u("…")), std::nullopt};
    bool found = false;
    for (qsizetype i = 0; i < count && !q.isEmpty() && !found; ++i) {
      for (qsizetype j = i + 1; j <= count && !found; ++j) {
        const QString candidate =
            t.sliced(b[i], b[j] - b[i]).normalized(QString::NormalizationForm_C);
        if (candidate.compare(q, Qt::CaseInsensitive) != 0)
          continue;
        found = true;
        const qsizetype from = std::max<qsizetype>(0, i - radius);
        const qsizetype to = std::min<qsizetype>(count, j + radius);
        expected.text = (from > 0 ? u("…") : QString()) + t.sliced(b[from], b[to] - b[from]) +
                        (to < count ? u("…") : QString());
        expected.matchRange = Range{(from > 0 ? 1 : 0) + i - from, j - i};
      }
    }
    ASSERT_EQ(SearchSnippet::make(body, query, radius), expected)
        << "body \"" << body.toStdString() << "\" query \"" << query.toStdString() << "\" radius "
        << radius;
  }
}
