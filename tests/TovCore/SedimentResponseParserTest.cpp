#include "TovCore/Knowledge/SedimentMatcher.h"
#include "TovCore/Knowledge/SedimentResponseParser.h"

#include "TovCore/Support/Text.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace tov;

namespace {

QString s(const char* utf8) {
  return QString::fromUtf8(utf8);
}

QString fixture(const char* name) {
  QFile file(test::fixturePath(QStringLiteral("knowledge/") + QLatin1String(name)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(file.readAll());
}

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
  const QList<qsizetype> b = text::graphemeBoundaries(text);
  const qsizetype n = b.size() - 1;
  const auto at = [&](qsizetype i) { return QStringView(text).sliced(b[i], b[i + 1] - b[i]); };
  const auto slice = [&](qsizetype from, qsizetype to) {
    return QStringView(text).sliced(b[from], b[to + 1] - b[from]);
  };
  qsizetype lastRejected = -1;
  for (qsizetype start = 0; start < n; ++start) {
    if (at(start) != u"{" || start <= lastRejected)
      continue;
    bool inString = false, escaped = false;
    qsizetype depth = 0;
    for (qsizetype p = start; p < n; ++p) {
      const QStringView c = at(p);
      if (inString) {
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
  const auto extraction = SedimentResponseParser::parse(fixture("reply-fenced.txt"));
  ASSERT_TRUE(extraction.has_value());

  EXPECT_EQ(extraction->people,
            (QList<PersonCandidate>{
                {s("张三"), {s("老张"), s("Zhang San")}, s("产品经理"), QString(),
                 s("负责增长实验 的整体推进"),
                 {s("张三负责 A/B 实验"), s("张三下周给出结论"), s("张三协调资源")}},
                {s("Li Si"), {s("Lisa")}, QString(), s("42"), QString(), {s("一句依据")}}}));
  EXPECT_EQ(extraction->todos,
            (QList<TodoCandidate>{
                {s("整理 A/B 实验结果"), QString(), QString(), s("1234"), s("见 12:34 讨论"),
                 {s("导出数据"), s("汇总指标"), s("写结论")}},
                {s("发周报"), s("王五"), s("下周一"), QString(), QString(),
                 {s("收集进展"), s("写摘要"), s("3")}}}));
  EXPECT_EQ(extraction->cards,
            (QList<CardCandidate>{
                {LearningCardType::opinion, s("增长靠留存"), s("留存比拉新更重要"), QString(),
                 s("05:10"), {s("1"), s("a")}, s("先留存后拉新")},
                {LearningCardType::conceptCard, s("北极星指标"), s("团队共同关注的单一指标"),
                 QString(), QString(), {s("指标"), s("增长")}, QString()},
                {LearningCardType::qa, s("为什么停投？"), s("ROI 低于 1"), QString(), QString(),
                 {}, QString()}}));
  QList<HotwordCandidate> hotwords{{HotwordCategory::brands, s("OpenAI")},
                                   {HotwordCategory::brands, s("字节跳动")},
                                   {HotwordCategory::projects, s("北极星计划")},
                                   {HotwordCategory::projects, s("增长飞轮")}};
  for (int i = 1; i <= 8; ++i)
    hotwords.append({HotwordCategory::terms, QStringLiteral("t%1").arg(i)});
  EXPECT_EQ(extraction->hotwords, hotwords);
  EXPECT_EQ(extraction->corrections,
            (QList<CorrectionCandidate>{{s("错字"), s("对字")}, {s("x"), s("y")}}));
}

// Two chunks' replies, merged and matched against a small library, as the knowledge store
// receives them.
TEST(SedimentResponseParser, RepliesBecomeStoredCandidates) {
  const auto first = SedimentResponseParser::parse(fixture("reply-fenced.txt"));
  const auto second = SedimentResponseParser::parse(fixture("reply-think.txt"));
  ASSERT_TRUE(first && second);
  SedimentLibraryIndex library;
  library.people = {{s("P7"), s("张三丰"), {s("老张")}}};
  library.ignoredPersonKeys = {s("lisa")};
  library.todoKeys = {s("发周报")};
  library.hotwordKeys = {s("brands:openai")};
  const QList<PreparedCandidate> prepared = SedimentMatcher::prepare(
      SedimentExtraction::merged({*first, *second}), library, {s("card:北极星指标")});

  QStringList keys;
  for (const PreparedCandidate& candidate : prepared)
    keys.append(SedimentMatcher::decisionKey(candidate.group, candidate.stableKey));
  QStringList expected{s("person:张三"), s("todo:整理ab实验结果"), s("todo:上线灰度"),
                       s("card:增长靠留存"), s("card:为什么停投"), s("hotword:brands:字节跳动"),
                       s("hotword:projects:北极星计划"), s("hotword:projects:增长飞轮")};
  for (int i = 1; i <= 8; ++i)
    expected.append(QStringLiteral("hotword:terms:t%1").arg(i));
  expected += QStringList{s("hotword:terms:灰度发布"), s("correction:错字"), s("correction:x")};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(prepared[0].matchedPersonIDs, QStringList{s("P7")});
  EXPECT_EQ(json::recordText(json::Json(prepared[1].payload)),
            R"({"todo":{"_0":{"due":"","note":"见 12:34 讨论","owner":"","sourceTime":"1234",)"
            R"("subtasks":["导出数据","汇总指标","写结论"],"task":"整理 A\/B 实验结果"}}})");
  EXPECT_EQ(json::recordText(json::Json(prepared[3].payload)),
            R"({"card":{"_0":{"holder":"","reusableLine":"先留存后拉新","sourceTime":"05:10",)"
            R"("summary":"留存比拉新更重要","tags":["1","a"],"title":"增长靠留存","type":"观点"}}})");
}

TEST(SedimentResponseParser, ReasoningNeverSuppliesTheAnswer) {
  EXPECT_EQ(todoTasks(fixture("reply-think.txt")), QStringList{s("上线灰度")});

  struct Case {
    const char* name;
    QString reply;
    std::optional<QStringList> expected;
  };
  const QString example = s(R"({"todos":[{"task":"示例"}]})");
  const QString real = s(R"({"todos":[{"task":"真实"}]})");
  const Case cases[] = {
      {"upper-case tags", s("<THINK>") + example + s("</Think>") + real, QStringList{s("真实")}},
      {"two blocks", s("<think>a</think>") + real + s("<think>") + example + s("</think>"),
       QStringList{s("真实")}},
      {"block left open is reasoning to the end", s("<think>") + example, std::nullopt},
      {"block left open after the answer", real + s("\n<think>") + example,
       QStringList{s("真实")}},
      {"closing tag alone changes nothing", example + s("</think>"), QStringList{s("示例")}},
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
  const Case cases[] = {
      {"object without known keys first",
       s(R"(示例 {"note":"x"} 正文 {"todos":[{"task":"甲"}]})"), QStringList{s("甲")}},
      {"closing brace inside a string",
       s(R"({"todos":[{"task":"A}B"}]} 之后 {"todos":[{"task":"乙"}]})"), QStringList{s("A}B")}},
      {"escaped quote inside a string", s(R"({"todos":[{"task":"说\"好}\""}]})"),
       QStringList{s("说\"好}\"")}},
      {"rejected object is skipped whole",
       s(R"({"x":{"todos":[{"task":"内层"}]},} {"tasks":[{"task":"外层"}]})"),
       QStringList{s("外层")}},
      {"trailing comma makes the object fail", s(R"({"todos":[{"task":"甲"},]})"), std::nullopt},
      {"single quotes are not JSON", s("{'todos':[{'task':'甲'}]}"), std::nullopt},
      {"comments are not JSON", s("{\"todos\":[] // none\n}"), std::nullopt},
      {"top-level corrections are not a reply", s(R"({"corrections":["a => b"]})"), std::nullopt},
      {"known key with unusable value is the empty extraction", s(R"({"people":"张三"})"),
       QStringList()},
      {"no brace at all", s("模型拒绝回答。"), std::nullopt},
      {"empty reply", QString(), std::nullopt},
      {"array at top level", s(R"([{"todos":[{"task":"甲"}]}])"), QStringList{s("甲")}},
      {"brace carrying a combining mark is not a brace",
       s("{\u0301\"todos\":[]} {\"todos\":[{\"task\":\"乙\"}]}"), QStringList{s("乙")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(todoTasks(c.reply), c.expected);
  }
}

TEST(SedimentResponseParser, TruncatedReplyYieldsNothing) {
  EXPECT_EQ(SedimentResponseParser::parse(fixture("reply-truncated.txt")), std::nullopt);
}

// A prepended mark joins the closing quote into one character, so the balanced scan never
// sees the string end; the prefix phase still finds the object.
TEST(SedimentResponseParser, PrefixPhaseReadsWhatTheBalancedScanMisses) {
  const QString reply = s("{\"todos\":[{\"task\":\"丙\u0600\"}]}");
  ASSERT_EQ(text::graphemeCount(s("\u0600\"")), 1);
  EXPECT_EQ(todoTasks(reply), QStringList{s("丙\u0600")});
  EXPECT_EQ(todoTasks(reply + s(" }")), QStringList{s("丙\u0600")});
}

TEST(SedimentResponseParser, AgreesWithAPlainScanOnRandomReplies) {
  const QString pieces[] = {s("{"),         s("}"),          s("\""),       s("\\"),
                            s(":"),         s(","),          s("["),        s("]"),
                            s(" "),         s("a"),          s("\"todos\""), s("\"people\""),
                            s("\u0600"),    s("\u0301"),     s("1"),        s("{}"),
                            s("\"x\":1"),   s("\"cards\":[]")};
  QRandomGenerator random(20250301);
  for (int round = 0; round < 20000; ++round) {
    QString reply;
    const int length = random.bounded(1, 28);
    for (int i = 0; i < length; ++i)
      reply += pieces[random.bounded(int(std::size(pieces)))];
    const auto fast = SedimentResponseParser::locateObject(reply);
    const auto naive = naiveLocate(reply);
    ASSERT_EQ(fast.has_value(), naive.has_value()) << reply.toStdString();
    if (fast) {
      ASSERT_EQ(*fast, *naive) << reply.toStdString();
    }
  }
}

TEST(SedimentResponseParser, StaysLinearOnHostileReplies) {
  // Each would make a plain scan quadratic; the suite's time limit catches a regression.
  const QString hostile[] = {
      QString(200000, u'{'),
      s("{\"todos\":\"") + QString(200000, u'}'),
      s("<think>") + QString(100000, u'x') + s("<think>"),
      QString(100000, u'{') + QString(100000, u'"'),
      s("{\"a\":") + QString(50000, u'[') + s("1") + QString(50000, u']') + s("}"),
  };
  for (const QString& reply : hostile)
    EXPECT_EQ(SedimentResponseParser::parse(reply), std::nullopt);
}
