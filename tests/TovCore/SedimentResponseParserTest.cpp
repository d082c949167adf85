/*
 * Checks how structured candidates are read out of a free-form model reply. A reply loses its
 * reasoning blocks, then an object is located in two phases, a balanced scan and a search for the
 * longest decodable stretch, and its lists are turned into candidates. One test carries the result
 * on through merging and matching against a library. A slow reference scanner in this file is
 * compared with the real one on random text, and oversized replies guard the running time.
 */
#include "TovCore/Knowledge/SedimentMatcher.h"
#include "TovCore/Knowledge/SedimentResponseParser.h"

#include "TovCore/Support/Text.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace tov;

namespace {

QString parserText(const char* utf8) {
  return QString::fromUtf8(utf8);
}

QString replyFixture(const char* name) {
  QFile file(test::fixturePath(QStringLiteral("knowledge/") + QLatin1String(name)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(file.readAll());
}

// Keeps two outcomes apart: nullopt when no object was accepted, an empty list when one was
// accepted but holds no usable task.
std::optional<QStringList> todoTasks(const QString& reply) {
  const auto extraction = SedimentResponseParser::parse(reply);
  if (!extraction)
    return std::nullopt;
  QStringList tasks;
  for (const TodoCandidate& todo : extraction->todos)
    tasks.append(todo.task);
  return tasks;
}

// The two phases exactly as described, one "{" and one "}" at a time, without any of the
// shortcuts of the real scanner; slow, but plain enough to compare against.
std::optional<json::Json> naiveLocate(const QString& text) {
  // Boundaries hold one entry more than there are characters, so character i spans b[i] to b[i +
  // 1]. Comparing whole grapheme clusters means that a brace or quote fused with a mark does not
  // count as one.
  const QList<qsizetype> b = text::graphemeBoundaries(text);
  const qsizetype n = b.size() - 1;
  const auto at = [&](qsizetype i) { return QStringView(text).sliced(b[i], b[i + 1] - b[i]); };
  const auto slice = [&](qsizetype from, qsizetype to) {
    return QStringView(text).sliced(b[from], b[to + 1] - b[from]);
  };
  // Position of the closing brace of the last balanced object that failed to decode. Opening
  // braces before it are skipped, so an object nested in a rejected one is not taken for the
  // answer. A start that never closes leaves this unchanged, and the next brace gets its own try.
  qsizetype lastRejected = -1;
  for (qsizetype start = 0; start < n; ++start) {
    if (at(start) != u"{" || start <= lastRejected)
      continue;
    bool inString = false, escaped = false;
    qsizetype depth = 0;
    for (qsizetype p = start; p < n; ++p) {
      const QStringView c = at(p);
      if (inString) {
        // The escape flag is tested first, so the character after a backslash is consumed whatever
        // it is: an escaped quote does not end the string, and the second of two backslashes does
        // not escape what follows.
        if (escaped)
          escaped = false;
        else if (c == u"\\")
          escaped = true;
        else if (c == u"\"")
          inString = false;
      } else if (c == u"\"") {
        inString = true;
      } else if (c == u"{") {
        ++depth;
      } else if (c == u"}") {
        // The walk begins on the opening brace itself, which sets depth to 1, so a closing brace
        // at depth 1 is its partner and depth cannot go below 1 here.
        if (depth == 1) {
          if (auto object = SedimentResponseParser::decodeObject(slice(start, p)))
            return object;
          lastRejected = p;
          break;
        }
        --depth;
      }
    }
  }
  // Second phase: keep the first opening brace and try closing braces from the end backwards,
  // ignoring strings and nesting, so the longest decodable stretch wins. Without an opening brace,
  // first equals n and the loop below does not run.
  qsizetype first = 0;
  while (first < n && at(first) != u"{")
    ++first;
  for (qsizetype k = n - 1; k > first; --k)
    if (at(k) == u"}")
      if (auto object = SedimentResponseParser::decodeObject(slice(first, k)))
        return object;
  return std::nullopt;
}

} // namespace

TEST(SedimentResponseParser, ReadsAFencedReplyWithEveryKindOfQuirk) {
  const auto extraction = SedimentResponseParser::parse(replyFixture("reply-fenced.txt"));
  ASSERT_TRUE(extraction.has_value());

  // Whole lists are compared, so the order of the entries and the fields that stay empty are
  // pinned along with the values.
  EXPECT_EQ(extraction->people,
            (QList<PersonCandidate>{
                {parserText("张三"), {parserText("老张"), parserText("Zhang San")}, parserText("产品经理"), QString(),
                 parserText("负责增长实验 的整体推进"),
                 {parserText("张三负责 A/B 实验"), parserText("张三下周给出结论"), parserText("张三协调资源")}},
                {parserText("Li Si"), {parserText("Lisa")}, QString(), parserText("42"), QString(), {parserText("一句依据")}}}));
  EXPECT_EQ(extraction->todos,
            (QList<TodoCandidate>{
                {parserText("整理 A/B 实验结果"), QString(), QString(), parserText("1234"), parserText("见 12:34 讨论"),
                 {parserText("导出数据"), parserText("汇总指标"), parserText("写结论")}},
                {parserText("发周报"), parserText("王五"), parserText("下周一"), QString(), QString(),
                 {parserText("收集进展"), parserText("写摘要"), parserText("3")}}}));
  EXPECT_EQ(extraction->cards,
            (QList<CardCandidate>{
                {LearningCardType::opinion, parserText("增长靠留存"), parserText("留存比拉新更重要"), QString(),
                 parserText("05:10"), {parserText("1"), parserText("a")}, parserText("先留存后拉新")},
                {LearningCardType::conceptCard, parserText("北极星指标"), parserText("团队共同关注的单一指标"),
                 QString(), QString(), {parserText("指标"), parserText("增长")}, QString()},
                {LearningCardType::qa, parserText("为什么停投？"), parserText("ROI 低于 1"), QString(), QString(),
                 {}, QString()}}));
  QList<HotwordCandidate> hotwords{{HotwordCategory::brands, parserText("OpenAI")},
                                   {HotwordCategory::brands, parserText("字节跳动")},
                                   {HotwordCategory::projects, parserText("北极星计划")},
                                   {HotwordCategory::projects, parserText("增长飞轮")}};
  for (int i = 1; i <= 8; ++i)
    hotwords.append({HotwordCategory::terms, QStringLiteral("t%1").arg(i)});
  EXPECT_EQ(extraction->hotwords, hotwords);
  EXPECT_EQ(extraction->corrections,
            (QList<CorrectionCandidate>{{parserText("错字"), parserText("对字")}, {parserText("x"), parserText("y")}}));
}

// Two chunks' replies, merged and matched against a small library, as the knowledge store
// receives them.
TEST(SedimentResponseParser, RepliesBecomeStoredCandidates) {
  const auto first = SedimentResponseParser::parse(replyFixture("reply-fenced.txt"));
  const auto second = SedimentResponseParser::parse(replyFixture("reply-think.txt"));
  ASSERT_TRUE(first && second);
  SedimentLibraryIndex library;
  library.people = {{parserText("P7"), parserText("张三丰"), {parserText("老张")}}};
  library.ignoredPersonKeys = {parserText("lisa")};
  library.todoKeys = {parserText("发周报")};
  library.hotwordKeys = {parserText("brands:openai")};
  const QList<PreparedCandidate> prepared = SedimentMatcher::prepare(
      SedimentExtraction::merged({*first, *second}), library, {parserText("card:北极星指标")});

  QStringList keys;
  for (const PreparedCandidate& candidate : prepared)
    keys.append(SedimentMatcher::decisionKey(candidate.group, candidate.stableKey));
  QStringList expected{parserText("person:张三"), parserText("todo:整理ab实验结果"), parserText("todo:上线灰度"),
                       parserText("card:增长靠留存"), parserText("card:为什么停投"), parserText("hotword:brands:字节跳动"),
                       parserText("hotword:projects:北极星计划"), parserText("hotword:projects:增长飞轮")};
  for (int i = 1; i <= 8; ++i)
    expected.append(QStringLiteral("hotword:terms:t%1").arg(i));
  expected += QStringList{parserText("hotword:terms:灰度发布"), parserText("correction:错字"), parserText("correction:x")};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(prepared[0].matchedPersonIDs, QStringList{parserText("P7")});
  EXPECT_EQ(json::recordText(json::Json(prepared[1].payload)),
            R"({"todo":{"_0":{"due":"","note":"见 12:34 讨论","owner":"","sourceTime":"1234",)"
            R"("subtasks":["导出数据","汇总指标","写结论"],"task":"整理 A\/B 实验结果"}}})");
  EXPECT_EQ(json::recordText(json::Json(prepared[3].payload)),
            R"({"card":{"_0":{"holder":"","reusableLine":"先留存后拉新","sourceTime":"05:10",)"
            R"("summary":"留存比拉新更重要","tags":["1","a"],"title":"增长靠留存","type":"观点"}}})");
}

TEST(SedimentResponseParser, ReasoningNeverSuppliesTheAnswer) {
  EXPECT_EQ(todoTasks(replyFixture("reply-think.txt")), QStringList{parserText("上线灰度")});

  struct Case {
    const char* name;
    QString reply;
    std::optional<QStringList> expected;
  };
  // The two objects differ just in their task, so the task returned shows which of them was read.
  const QString example = parserText(R"({"todos":[{"task":"示例"}]})");
  const QString real = parserText(R"({"todos":[{"task":"真实"}]})");
  const Case cases[] = {
      {"upper-case tags", parserText("<THINK>") + example + parserText("</Think>") + real, QStringList{parserText("真实")}},
      {"two blocks", parserText("<think>a</think>") + real + parserText("<think>") + example + parserText("</think>"),
       QStringList{parserText("真实")}},
      {"block left open is reasoning to the end", parserText("<think>") + example, std::nullopt},
      {"block left open after the answer", real + parserText("\n<think>") + example,
       QStringList{parserText("真实")}},
      {"closing tag alone changes nothing", example + parserText("</think>"), QStringList{parserText("示例")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(todoTasks(c.reply), c.expected);
  }
}

TEST(SedimentResponseParser, FindsTheObjectAmongProseAndBrokenObjects) {
  struct Case {
    const char* name;
    QString reply;
    std::optional<QStringList> expected;
  };
  // An object counts as a reply if it has a known key, even with an unusable value: people given
  // as a string yields the empty extraction, not nullopt. Corrections alone do not qualify. In the
  // skipped-whole case the comma before the last brace breaks the outer object, the valid one
  // inside it is passed over, and the scan goes on to the next object, whose list is named tasks.
  const Case cases[] = {
      {"object without known keys first",
       parserText(R"(示例 {"note":"x"} 正文 {"todos":[{"task":"甲"}]})"), QStringList{parserText("甲")}},
      {"closing brace inside a string",
       parserText(R"({"todos":[{"task":"A}B"}]} 之后 {"todos":[{"task":"乙"}]})"), QStringList{parserText("A}B")}},
      {"escaped quote inside a string", parserText(R"({"todos":[{"task":"说\"好}\""}]})"),
       QStringList{parserText("说\"好}\"")}},
      {"rejected object is skipped whole",
       parserText(R"({"x":{"todos":[{"task":"内层"}]},} {"tasks":[{"task":"外层"}]})"),
       QStringList{parserText("外层")}},
      {"trailing comma makes the object fail", parserText(R"({"todos":[{"task":"甲"},]})"), std::nullopt},
      {"single quotes are not JSON", parserText("{'todos':[{'task':'甲'}]}"), std::nullopt},
      {"comments are not JSON", parserText("{\"todos\":[] // none\n}"), std::nullopt},
      {"top-level corrections are not a reply", parserText(R"({"corrections":["a => b"]})"), std::nullopt},
      {"known key with unusable value is the empty extraction", parserText(R"({"people":"张三"})"),
       QStringList()},
      {"no brace at all", parserText("模型拒绝回答。"), std::nullopt},
      {"empty reply", QString(), std::nullopt},
      {"array at top level", parserText(R"([{"todos":[{"task":"甲"}]}])"), QStringList{parserText("甲")}},
      {"brace carrying a combining mark is not a brace",
       parserText("{\u0301\"todos\":[]} {\"todos\":[{\"task\":\"乙\"}]}"), QStringList{parserText("乙")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(todoTasks(c.reply), c.expected);
  }
}

TEST(SedimentResponseParser, TruncatedReplyYieldsNothing) {
  // A reply cut off midway gives no extraction at all, rather than the entries that happened to be
  // complete.
  EXPECT_EQ(SedimentResponseParser::parse(replyFixture("reply-truncated.txt")), std::nullopt);
}

// A prepended mark joins the closing quote into one character, so the balanced scan never
// sees the string end; the prefix phase still finds the object.
TEST(SedimentResponseParser, PrefixPhaseReadsWhatTheBalancedScanMisses) {
  const QString reply = parserText("{\"todos\":[{\"task\":\"丙\u0600\"}]}");
  // The case rests on Qt's grapheme rules joining U+0600 to the quote after it, so this is
  // asserted first; otherwise the test could pass through the balanced scan.
  ASSERT_EQ(text::graphemeCount(parserText("\u0600\"")), 1);
  EXPECT_EQ(todoTasks(reply), QStringList{parserText("丙\u0600")});
  // The added brace makes the longest stretch invalid, so the search has to step back to the brace
  // before it.
  EXPECT_EQ(todoTasks(reply + parserText(" }")), QStringList{parserText("丙\u0600")});
}

TEST(SedimentResponseParser, AgreesWithAPlainScanOnRandomReplies) {
  // The pieces are mostly syntax and known keys, so that random strings often come close to valid
  // objects; the two marks fuse with their neighbours and test the character handling.
  const QString pieces[] = {parserText("{"),         parserText("}"),          parserText("\""),       parserText("\\"),
                            parserText(":"),         parserText(","),          parserText("["),        parserText("]"),
                            parserText(" "),         parserText("a"),          parserText("\"todos\""), parserText("\"people\""),
                            parserText("\u0600"),    parserText("\u0301"),     parserText("1"),        parserText("{}"),
                            parserText("\"x\":1"),   parserText("\"cards\":[]")};
  // A fixed seed repeats the same replies on every run, so a failure can be reproduced.
  QRandomGenerator random(20250301);
  for (int round = 0; round < 20000; ++round) {
    QString reply;
    // The upper bound is exclusive: 1 to 27 pieces.
    const int length = random.bounded(1, 28);
    for (int i = 0; i < length; ++i)
      reply += pieces[random.bounded(int(std::size(pieces)))];
    const auto fast = SedimentResponseParser::locateObject(reply);
    const auto naive = naiveLocate(reply);
    // Presence is compared before the values, because both optionals are dereferenced below. The
    // reference uses the real decodeObject, so a difference points to the locating, not the
    // decoding.
    ASSERT_EQ(fast.has_value(), naive.has_value()) << reply.toStdString();
    if (fast) {
      ASSERT_EQ(*fast, *naive) << reply.toStdString();
    }
  }
}

// With 200000 opening braces that never close, a scan restarted at each one would take about
// 200000 * 200000 / 2 = 20 billion steps. The unclosed string before 200000 closing braces strains
// the second phase instead, since each brace is a possible end. The deeply nested array is
// balanced but sits under an unknown key, so it yields nothing as well.
TEST(SedimentResponseParser, StaysLinearOnHostileReplies) {
  // Each would make a plain scan quadratic; the suite's time limit catches a regression.
  const QString hostile[] = {
      QString(200000, u'{'),
      parserText("{\"todos\":\"") + QString(200000, u'}'),
      parserText("<think>") + QString(100000, u'x') + parserText("<think>"),
      QString(100000, u'{') + QString(100000, u'"'),
      parserText("{\"a\":") + QString(50000, u'[') + parserText("1") + QString(50000, u']') + parserText("}"),
  };
  for (const QString& reply : hostile)
    EXPECT_EQ(SedimentResponseParser::parse(reply), std::nullopt);
}
