/*
 * Exercises TextReplacer, which finds terms in mixed Chinese and Latin text and replaces them by
 * rule. Tables of inputs and expected results pin what counts as a match, which of several rules
 * wins and what is protected from change. Further tests check that the order of the rules has no
 * influence, that terms are escaped when made into patterns, and that a rule survives a trip
 * through JSON. The PrintTo overloads only shape failure messages.
 */
#include "TovCore/Knowledge/TextReplacer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tov;

namespace tov {
// GoogleTest finds PrintTo by argument-dependent lookup, so each overload has to stand in the
// namespace of the type it prints; elsewhere it would be passed over for the default output.
void PrintTo(const ReplacementResult& r, std::ostream* os) {
  *os << '"' << r.text.toStdString() << "\" x" << r.count;
}
void PrintTo(const ReplacementRule& r, std::ostream* os) {
  *os << '"' << r.variant.toStdString() << "\" -> \"" << r.target.toStdString() << '"';
}
namespace TextReplacer {
// Span lives in the nested namespace, so its printer does too. The half-open form shows that end
// lies just past the match.
void PrintTo(const Span& s, std::ostream* os) {
  *os << '[' << s.start << ", " << s.end << ')';
}
} // namespace TextReplacer
} // namespace tov

namespace {

QString replacerText(const char* utf8) {
  return QString::fromUtf8(utf8);
}

ReplacementRule rule(const char* variant, const char* target) {
  return {replacerText(variant), replacerText(target)};
}

} // namespace

TEST(TextReplacer, AppliesRulesAsTheRulesOfReplacementSay) {
  struct Case {
    const char* name;
    QString text;
    QList<ReplacementRule> rules;
    QStringList protectedTerms;
    ReplacementResult expected;
  };
  // Several cases turn on protection. With the rule from 纪要 to 会议纪要, the 会议纪要 already in the text
  // stays and only the lone 纪要 is replaced: one hit. With 会议 to 会, the 会 in 周会议程 already is the
  // target, so nothing changes. Longer variants go first and a target protects only from its own
  // rule on, so 大模型 becomes 语言模型 although the shorter rule has 大模型 as its target.
  const Case cases[] = {
      {"empty text", replacerText(""), {rule("纪要", "摘要")}, {}, {replacerText(""), 0}},
      {"no rules", replacerText("纪要"), {}, {}, {replacerText("纪要"), 0}},
      {"blank and identity rules only", replacerText("纪要 gpu"),
       {rule("  ", "x"), rule("", "x"), rule("纪要", "纪要")}, {}, {replacerText("纪要 gpu"), 0}},
      {"the text's target protects the variant inside it", replacerText("会议纪要和纪要"),
       {rule("纪要", "会议纪要")}, {}, {replacerText("会议纪要和会议纪要"), 1}},
      {"longer variant first", replacerText("大模型"), {rule("模型", "甲"), rule("大模型", "乙")}, {},
       {replacerText("乙"), 1}},
      {"a target protects only from its own rule on", replacerText("大模型"),
       {rule("大模型", "语言模型"), rule("模型", "大模型")}, {}, {replacerText("语言模型"), 1}},
      {"variant and target differing in case only", replacerText("GPU gpu Gpu"), {rule("gpu", "GPU")}, {},
       {replacerText("GPU gpu Gpu"), 0}},
      {"case-insensitive whole words", replacerText("GPU、Gpu、gpus、1gpu"), {rule("gpu", "显卡")}, {},
       {replacerText("显卡、显卡、gpus、1gpu"), 2}},
      {"no word inside a word", replacerText("mail"), {rule("ai", "AI模型")}, {}, {replacerText("mail"), 0}},
      {"CJK edges need no boundary", replacerText("用ai做 ai. x_ai"), {rule("ai", "智能")}, {},
       {replacerText("用智能做 智能. x_智能"), 3}},
      {"Chinese found inside longer text", replacerText("周会议程"), {rule("会议", "例会")}, {}, {replacerText("周例会程"), 1}},
      {"a target already in the text protects", replacerText("周会议程"), {rule("会议", "会")}, {},
       {replacerText("周会议程"), 0}},
      {"only a word-character end is tested", replacerText("ok!x book!"), {rule("ok!", "好")}, {},
       {replacerText("好x book!"), 1}},
      {"blanks of a term match other blanks or none", replacerText("machine learning|machinelearning|machine\u3000learning|machine\nlearning"),
       {rule("machine learning", "ML")}, {}, {replacerText("ML|ML|ML|machine\nlearning"), 3}},
      {"a blank may sit between CJK and a digit", replacerText("第 3 季度和第3季度"), {rule("第3季度", "Q3")}, {},
       {replacerText("Q3和Q3"), 2}},
      {"protected term", replacerText("大模型和模型"), {rule("模型", "模组")}, {replacerText("大模型")},
       {replacerText("大模型和模组"), 1}},
      {"matches do not overlap", replacerText("哈哈哈"), {rule("哈哈", "呵呵")}, {}, {replacerText("呵呵哈"), 1}},
      {"blanks around a variant", replacerText("会议 纪要 结束"), {rule(" 纪要 ", "摘要")}, {},
       {replacerText("会议 摘要 结束"), 1}},
      {"empty target deletes", replacerText("嗯我们嗯开始"), {rule("嗯", "")}, {}, {replacerText("我们开始"), 2}},
      {"the same rule twice counts once", replacerText("甲乙甲"), {rule("甲", "丙"), rule("甲", "丙")}, {},
       {replacerText("丙乙丙"), 2}},
      {"rule text never acts as a pattern", replacerText("a.b axb (x) [y] \\d 1"),
       {rule("a.b", "点"), rule("(x)", "括"), rule("[y]", "方"), rule("\\d", "反")}, {},
       {replacerText("点 axb 括 方 反 1"), 4}},
      {"inserted targets are not matched again", replacerText("甲"), {rule("甲", "乙"), rule("乙", "丙")}, {},
       {replacerText("乙"), 1}},
      {"a base letter of an accented character is not a match", replacerText("cafe\u0301 cafe"),
       {rule("cafe", "咖啡")}, {}, {replacerText("cafe\u0301 咖啡"), 1}},
      {"half a flag is not a match", replacerText("🇨🇳🇯🇵"), {rule("🇳🇯", "x")}, {}, {replacerText("🇨🇳🇯🇵"), 0}},
      {"a word with an accent after it is no word character", replacerText("gpue\u0301 gpu"),
       {rule("gpu", "显卡")}, {}, {replacerText("显卡e\u0301 显卡"), 2}},
      {"a lone surrogate in a variant finds nothing", replacerText("a") + QChar(0xD800) + replacerText("b"),
       {{replacerText("a") + QChar(0xD800), replacerText("x")}}, {}, {replacerText("a") + QChar(0xD800) + replacerText("b"), 0}},
      {"a lone surrogate in the text", replacerText("b") + QChar(0xD800) + replacerText(" 纪要"), {rule("纪要", "摘要")}, {},
       {replacerText("b") + QChar(0xD800) + replacerText(" 摘要"), 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextReplacer::apply(c.text, c.rules, c.protectedTerms), c.expected);
  }
}

TEST(TextReplacer, ResultDoesNotDependOnTheOrderOfTheRules) {
  const QList<ReplacementRule> rules = {rule("模型", "模组"), rule("大模型", "LLM"),
                                        rule("llm", "大语言模型"), rule("ai", "AI"),
                                        rule("AI模型", "人工智能模型"), rule("模组", "模块")};
  const QString text = replacerText("大模型、AI模型、ai 模型和 LLM 的模组。");
  const ReplacementResult expected = TextReplacer::apply(text, rules, {});
  // The 4 hits are 大模型, AI模型, ai 模型 and LLM. The LLM inserted for 大模型 is not matched again, while
  // the LLM already in the text is replaced; 模组 stays because it is the target of the 模型 rule.
  // Without this literal the loop below would only compare apply with itself.
  EXPECT_EQ(expected, (ReplacementResult{replacerText("LLM、人工智能模型、人工智能模型和 大语言模型 的模组。"), 4}));
  QList<ReplacementRule> shuffled = rules;
  // next_permutation reaches every order only if it starts from the ascending one and uses the
  // same comparison. The six targets differ, so the loop runs 6! = 720 times.
  std::sort(shuffled.begin(), shuffled.end(),
            [](const auto& a, const auto& b) { return a.target < b.target; });
  do {
    ASSERT_EQ(TextReplacer::apply(text, shuffled, {}), expected);
  } while (std::next_permutation(shuffled.begin(), shuffled.end(), [](const auto& a, const auto& b) {
    return a.target < b.target;
  }));
}

TEST(TextReplacer, FindsTermsAsWholeWordsAndLiterals) {
  using Span = TextReplacer::Span;
  struct Case {
    const char* name;
    QString term;
    QString text;
    QList<Span> expected;
  };
  // Spans count UTF-16 units: 👍🏽 takes four, so the 预算 after it spans 4 to 6. A blank may stand
  // between 用 and AI though the term has none, which gives 0 to 4 and 5 to 8. 𠀀 takes two units
  // and does not count as CJK, so its spelling with a blank is passed over.
  const Case cases[] = {
      {"blank term", replacerText(" \n"), replacerText(" \n"), {}},
      {"word at both ends of the text", replacerText("AI"), replacerText("AI and ai"), {{0, 2}, {7, 9}}},
      {"a dropped match still consumes its text", replacerText("aa"), replacerText("aaa"), {}},
      {"tabs and no-break spaces", replacerText("a  b"), replacerText("a\tb a\u00A0b a b ab"), {{0, 3}, {4, 7}, {8, 11}, {12, 14}}},
      {"a line break is no gap", replacerText("a b"), replacerText("a\nb"), {}},
      {"CJK next to a letter", replacerText("用AI"), replacerText("用 AI 用AI"), {{0, 4}, {5, 8}}},
      {"emoji positions in UTF-16", replacerText("预算"), replacerText("👍🏽预算"), {{4, 6}}},
      {"an extension-block ideograph is no CJK", replacerText("𠀀x"), replacerText("𠀀 x 𠀀x"), {{5, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextReplacer::occurrences(c.term, c.text), c.expected);
  }
}

TEST(TextReplacer, BuildsEscapedCaseInsensitivePatterns) {
  // A term of nothing but blanks gives no pattern, since an empty pattern would match at every
  // position.
  EXPECT_FALSE(TextReplacer::termPattern(replacerText(" \t\n")).has_value());
  const auto pattern = TextReplacer::termPattern(replacerText(" 第3 季度(Q3)? "));
  ASSERT_TRUE(pattern.has_value());
  EXPECT_TRUE(pattern->patternOptions().testFlag(QRegularExpression::CaseInsensitiveOption));
  // The blank stands between 第 and 3 instead of after the 3, and q3 differs in case; the pattern
  // accepts both.
  EXPECT_TRUE(pattern->match(replacerText("第 3季度(q3)?")).hasMatch());
  // If the brackets and the question mark acted as pattern syntax, this text would match; as
  // literals they are missing from it.
  EXPECT_FALSE(pattern->match(replacerText("第3季度Q3")).hasMatch());
  EXPECT_TRUE(TextReplacer::containsCJK(replacerText("中")));
  EXPECT_TRUE(TextReplacer::containsCJK(replacerText("\u3400")));
  EXPECT_TRUE(TextReplacer::containsCJK(replacerText("\uF900")));
  EXPECT_FALSE(TextReplacer::containsCJK(replacerText("𠀀")));
  EXPECT_FALSE(TextReplacer::containsCJK(replacerText("か")));
}

TEST(TextReplacer, RuleJsonKeepsItsTwoStringKeys) {
  const ReplacementRule r = rule("a/b", "丙");
  EXPECT_EQ(json::orderedText(json::OrderedJson(r)), replacerText("{\"variant\":\"a/b\",\"target\":\"丙\"}").toStdString());
  // recordText sorts the keys and escapes the slash, while orderedText above keeps variant first
  // and the slash as it is.
  EXPECT_EQ(json::recordText(json::Json(r)), replacerText("{\"target\":\"丙\",\"variant\":\"a\\/b\"}").toStdString());
  EXPECT_EQ(json::parse(json::recordText(json::Json(r))).get<ReplacementRule>(), r);
  for (const char* bad : {R"({"variant":"a"})", R"({"variant":"a","target":1})",
                          R"({"variant":null,"target":"b"})", R"(["a","b"])"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)json::parse(std::string_view(bad)).get<ReplacementRule>(), json::JsonError);
  }
  EXPECT_EQ(qHash(r), qHash(rule("a/b", "丙")));
  // A hash that combined the two strings symmetrically, by a plain XOR for example, would give a
  // rule and its swapped twin the same value and fail here.
  EXPECT_NE(qHash(r), qHash(rule("丙", "a/b")));
}
