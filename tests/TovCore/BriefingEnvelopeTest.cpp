/*
 * Runs raw model replies through BriefingEnvelope::parse and compares the body, summary and stray
 * to-do lines it splits them into. Recorded replies come from fixture files, while the narrower
 * rules on reasoning blocks, body markers, summary forms and front matter use short inline
 * replies. The tables are walked in a loop under SCOPED_TRACE, so a failure names its case and the
 * remaining cases still run.
 */
#include "TovCore/Notes/BriefingEnvelope.h"

#include "TovCore/Support/Text.h"
#include "tests/support/TestSupport.h"


#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;

// Adds no line feeds between the markers and the body, so a leading or trailing one in the
// argument counts as part of the marked text.
QString bodyMarked(const QString& body) {
  return u"<!-- colloquay-part-body-start -->"_s + body + u"<!-- colloquay-part-body-end -->"_s;
}

// Raw replies of the kinds models send, each with its reviewed clean body in
// tests/fixtures/briefing-replies/<name>.expected.md.
TEST(BriefingEnvelope, CleansRecordedRepliesToReviewedMarkdown) {
  struct Case {
    const char* name;
    QString summary;
    QList<QString> strayTodos;
  };
  // An empty summary or list is an expectation too: parse must find nothing there, not merely be
  // left unchecked.
  const Case cases[] = {
      {"outer-fence", {}, {}},
      {"unclosed-mermaid", u"采购分两步，先买一台服务器。"_s, {}},
      // Markers around a heading while the notes run on outside them: no stray todos.
      {"untrusted-markers", {}, {}},
      {"placeholder-owners", {}, {}},
      {"think-blocks", u"本部分确认了预算上限与采购节奏， 并明确了审批风险。"_s,
       {u"- [ ] 张伟 下周五前提交对比表"_s, u"- [ ] 李娜 谈折扣"_s}},
      {"commented-content", u"预算上限 120 万，分两步采购。"_s, {}},
      {"english-callout",
       u"Finance capped the budget at 1.2 million; engineering asked for 1.5 million."_s,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    const BriefingEnvelope envelope =
        BriefingEnvelope::parse(test::fixtureText(u"briefing-replies/"_s + name + u".txt"_s));
    QString expected = test::fixtureText(u"briefing-replies/"_s + name + u".expected.md"_s);
    // The chop is unconditional, so an expected file saved without a final line feed would lose a
    // real character and fail the comparison.
    expected.chop(1);  // the file's final line feed
    EXPECT_EQ(envelope.body, expected);
    EXPECT_EQ(envelope.summary, c.summary);
    EXPECT_EQ(envelope.strayTodos, c.strayTodos);
  }
}

TEST(BriefingEnvelope, ReasoningNeverReachesTheBody) {
  struct Case {
    const char* name;
    QString reply;
    QString body;
  };
  // Tags match in any letter case, and an unclosed block swallows everything to the end of the
  // reply. The first closing tag ends a block even if a second one opened inside it; counting
  // nested tags would leave the last case open and lose its body.
  const Case cases[] = {
      {"only a think block", u"<think>先想一想</think>\n\n"_s, {}},
      {"upper case over several lines", u"<THINK>\n第一步\n第二步\n</THINK>\n## 正文"_s, u"## 正文"_s},
      {"left open at the end", u"## 正文\n\n内容<think>还在推理，没有结束"_s, u"## 正文\n\n内容"_s},
      {"only an open block", u"<think>推理被截断"_s, {}},
      {"closed, then open", u"<think>a</think>正文<Think>b"_s, u"正文"_s},
      {"a block holding an opening tag", u"<think>a<think>b</think>正文"_s, u"正文"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BriefingEnvelope envelope = BriefingEnvelope::parse(c.reply);
    EXPECT_EQ(envelope.body, c.body);
    if (c.body.isEmpty()) {
      // With no body left, the whole envelope must equal a default one, so reasoning can't leak
      // into the summary or the stray to-dos either.
      EXPECT_EQ(envelope, BriefingEnvelope{});
    }
  }
}

// Markers frame the body unless more than 300 characters lie outside them and the inside
// holds less than half as much.
TEST(BriefingEnvelope, TrustsMarkersByTheTextOutsideThem) {
  struct Case {
    const char* name;
    qsizetype inside;
    qsizetype outside;
    bool trusted;
  };
  // The first pair sits on either side of the 300 limit, with an inside too short to matter. The
  // second pair has 400 outside, so half is 200: 150 falls below it and loses trust, while exactly
  // 200 keeps it.
  const Case cases[] = {
      {"300 outside", 10, 300, true},
      {"301 outside", 10, 301, false},
      {"400 outside, 150 inside", 150, 400, false},
      {"400 outside, 200 inside", 200, 400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString inside = QString(c.inside, u'内');
    const QString outside = QString(c.outside, u'外');
    const BriefingEnvelope envelope =
        BriefingEnvelope::parse(bodyMarked(inside) + u"\n"_s + outside);
    // Untrusted markers are themselves removed, but the text on both sides of them is kept. The
    // joining line feed doesn't count as outside text, or the 300 case would reach 301.
    EXPECT_EQ(envelope.body, c.trusted ? inside : inside + u"\n"_s + outside);
  }
}

TEST(BriefingEnvelope, TaskLinesOutsideTrustedMarkersAreStray) {
  // Five lines of 50 characters and four line feeds make 254, below the 300 limit, so the markers
  // stay trusted despite the short body. Each line has its own fill character, so a lost or
  // reordered task shows up.
  QList<QString> tasks;
  for (int i = 0; i < 5; ++i)
    tasks << u"- [ ] "_s + QString(44, QChar(u'甲' + i));  // 50 characters each
  const BriefingEnvelope envelope =
      BriefingEnvelope::parse(bodyMarked(u"二十个字的正文二十个字的正文二十个字的"_s) + u"\n"_s +
                              tasks.join(u'\n'));
  EXPECT_EQ(envelope.body, u"二十个字的正文二十个字的正文二十个字的"_s);
  EXPECT_EQ(envelope.strayTodos, tasks);
}

TEST(BriefingEnvelope, FindsTheSummaryInEveryForm) {
  struct Case {
    const char* name;
    QString reply;
    QString summary;
    QString body;
  };
  // Marker forms are taken out of the body, while an abstract callout is only read and stays in
  // it. Quoted lines lose their prefix and are joined with one space. A heading ends the search
  // for continuation lines, so the quotation below it remains body text and the summary stays
  // empty.
  const Case cases[] = {
      {"comment inside the body",
       bodyMarked(u"\n正文一\n<!-- Colloquay-Part-Summary :\n 本部分摘要 -->\n正文二\n"_s),
       u"本部分摘要"_s, u"正文一\n\n正文二"_s},
      {"marker line with its text", u"> colloquay-part-summary: 一句话摘要\n\n正文"_s,
       u"一句话摘要"_s, u"正文"_s},
      {"marker line continued on quoted lines",
       u"colloquay-part-summary:\n> 第一句。\n> 第二句。\n\n## 正文\n内容"_s,
       u"第一句。 第二句。"_s, u"## 正文\n内容"_s},
      {"continuation stops at a heading", u"colloquay-part-summary:\n\n## 正文\n> 引文"_s, {},
       u"## 正文\n> 引文"_s},
      {"abstract callout only", u"> [!abstract] 摘要\n> 第一句。\n> 第二句。\n\n正文"_s,
       u"第一句。 第二句。"_s, u"> [!abstract] 摘要\n> 第一句。\n> 第二句。\n\n正文"_s},
      {"no summary", u"正文"_s, {}, u"正文"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BriefingEnvelope envelope = BriefingEnvelope::parse(c.reply);
    EXPECT_EQ(envelope.summary, c.summary);
    EXPECT_EQ(envelope.body, c.body);
  }
}

TEST(BriefingEnvelope, DropsFrontMatterAndModeTips) {
  EXPECT_EQ(BriefingEnvelope::parse(u"---\ntitle: x\n---\n正文"_s).body, u"正文"_s);
  // Front matter must begin the body source; after a blank line it is text.
  EXPECT_EQ(BriefingEnvelope::parse(bodyMarked(u"\n---\ntitle: x\n---\n正文"_s)).body,
            u"---\ntitle: x\n---\n正文"_s);
  // Removing the callout brings the blank lines before and after it together; the run is reduced
  // to a single blank line.
  EXPECT_EQ(
      BriefingEnvelope::parse(u"正文\n\n> [!tip] 模式建议\n> 建议改用详细纪要\n\n\n\n结尾"_s).body,
      u"正文\n\n结尾"_s);
}

} // namespace
} // namespace tov
