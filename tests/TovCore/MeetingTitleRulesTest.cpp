/*
 * Checks how a model's reply becomes a meeting title, when a title is requested at all, and what
 * the request says. Cleaning takes one line of the reply, strips dates, labels, quotes and final
 * punctuation, then shortens the rest by units: a Chinese character is one unit, and so is a run
 * of up to 32 other characters. Lengths of notes are measured in graphemes, so an emoji with a
 * modifier counts once. The small helpers at the top build the inputs and make optional results
 * readable in failures.
 */
#include "TovCore/Knowledge/MeetingTitleRules.h"

#include "TovCore/Support/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tov;

namespace {

// With parentheses, u("...") calls this helper on UTF-8 bytes. Without them, u"..." is a char16_t
// literal, as used in the last test.
QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}

QString repeated(const char* unit, int times) {
  QString result;
  for (int i = 0; i < times; ++i)
    result += u(unit);
  return result;
}

// Quotes set a title with empty text, shown as "", apart from an absent one, shown as no title
// without quotes.
std::string shown(const std::optional<QString>& title) {
  return title ? '"' + title->toStdString() + '"' : std::string("no title");
}

} // namespace

TEST(MeetingTitleRules, CleansRepliesIntoTitles) {
  // Each of these characters takes one UTF-16 code unit, so first(16) below really means sixteen
  // characters.
  const QString twentyHan = u("第一第二第三第四第五第六第七第八第九第十");
  struct Case {
    const char* name;
    QString reply;
    std::optional<QString> expected;
  };
  // The limit is 16 units once Chinese characters are present and 8 otherwise. "Alpha Beta" uses 2
  // of 16, leaving room for 14 characters; 33 letters use 2 of 8, leaving b to g. Kana and the
  // extension-block ideographs do not switch to the higher limit. A date goes only from the very
  // start of the reply, so one behind a label survives. A line holding just spaces counts as the
  // first line and yields no title.
  const Case cases[] = {
      {"curly quotes", u("“第四季度预算评审”"), u("第四季度预算评审")},
      {"label, title marks and a final stop", u("标题：《第四季度预算评审》。"), u("第四季度预算评审")},
      {"leading date", u("2024-03-05 项目周会"), u("项目周会")},
      {"date behind a label stays", u("标题：2024-03-05 项目周会"), u("2024-03-05 项目周会")},
      {"slashed date without a space", u("2024/3/5项目周会"), u("项目周会")},
      {"Chinese date", u("2024年3月5日 项目周会"), u("项目周会")},
      {"first non-empty line", u("\n\n预算评审\n这是根据纪要起的名字"), u("预算评审")},
      {"CR LF and U+2028 separate lines", u("\r\n\u2028预算评审\r\n说明"), u("预算评审")},
      {"a line of spaces is taken and reads empty", u("   \n预算评审"), std::nullopt},
      {"label only", u("会议："), std::nullopt},
      {"stops only", u("。。"), std::nullopt},
      {"empty reply", u(""), std::nullopt},
      {"text between brackets stays", u("【重要】预算评审会"), u("重要预算评审会")},
      {"twenty Chinese characters keep sixteen", twentyHan, twentyHan.first(16)},
      {"eight mixed units stay whole", u("Q4 预算评审 with Finance team"), u("Q4 预算评审 with Finance team")},
      {"words before Chinese count as units", u("Alpha Beta") + repeated("预", 16),
       u("Alpha Beta") + repeated("预", 14)},
      {"label removed and cut to eight words",
       u("Title: Quarterly Budget Review Meeting With The Finance And Ops Teams"),
       u("Quarterly Budget Review Meeting With The Finance And")},
      {"upper-case label", u("MEETING: Budget Review"), u("Budget Review")},
      {"inner double space kept", u("Budget  Review"), u("Budget  Review")},
      {"question mark", u("Q&A Review?"), u("Q&A Review")},
      {"ellipsis", u("Release 2.0 Plan..."), u("Release 2.0 Plan")},
      {"mixed final punctuation and spaces", u("\t预算评审 ，。！ "), u("预算评审")},
      {"straight quotes", u("'Budget' \"Review\""), u("Budget Review")},
      {"kana only counts words", u("かいぎ の よてい を きめる ための はなしあい で す ね"),
       u("かいぎ の よてい を きめる ための はなしあい で")},
      {"extension-block ideographs are no Chinese", u("𠀀𠀁 a b c d e f g h"),
       u("𠀀𠀁 a b c d e f g")},
      {"a run of 10,000 characters keeps eight runs' worth", repeated("=", 10'000),
       repeated("=", 8 * 32)},
      {"a long word after Chinese counts by its length", u("预算") + repeated("x", 1'000),
       u("预算") + repeated("x", 14 * 32)},
      {"a word of 32 letters is one word", repeated("w", 32) + u(" b c d e f g h"),
       repeated("w", 32) + u(" b c d e f g h")},
      {"a word of 33 letters is two", repeated("w", 33) + u(" b c d e f g h"),
       repeated("w", 33) + u(" b c d e f g")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(MeetingTitleRules::clean(c.reply)), shown(c.expected));
  }
}

TEST(MeetingTitleRules, CutsAfterUnits) {
  struct Case {
    const char* name;
    QString title;
    std::int64_t limit;
    QString expected;
  };
  // With a limit of 3, "预算Q4评审" spends one unit each on 预, 算 and Q4, since a Chinese character
  // also ends the run before it. A run of 100 letters takes a unit per 32, so a limit of 2 keeps
  // 64 of them.
  const Case cases[] = {
      {"a Chinese character ends a run", u("预算Q4评审"), 3, u("预算Q4")},
      {"five units fit five", u("预算Q4评审"), 5, u("预算Q4评审")},
      {"punctuation run is one unit", u("A -- B C"), 3, u("A -- B")},
      {"trailing space of the cut removed", u("甲 乙 丙"), 2, u("甲 乙")},
      {"a flag is one character", u("🇨🇳🇯🇵 x y"), 2, u("🇨🇳🇯🇵 x")},
      {"zero keeps nothing", u("预算"), 0, u("")},
      {"a run of 32 is one unit", repeated("a", 32) + u(" b"), 2, repeated("a", 32) + u(" b")},
      {"a longer run counts on", repeated("a", 100) + u(" b"), 2, repeated("a", 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MeetingTitleRules::truncateToUnits(c.title, c.limit), c.expected);
  }
}

TEST(MeetingTitleRules, GeneratesOnlyForLongEnoughMeetingsAndNotes) {
  // Holds exactly 50 graphemes that are not whitespace, 25 and 25, with whitespace between and
  // behind them.
  const QString fifty = repeated("纪", 25) + u(" \n\t\u3000") + repeated("a", 25) + u("\r\n ");
  const QString fortyNine = text::graphemePrefix(fifty, 48) + u("\n");
  ASSERT_EQ(text::graphemeCount(fortyNine), 49);
  struct Case {
    const char* name;
    double seconds;
    QString note;
    bool expected;
  };
  // Both thresholds are inclusive: 60 seconds and 50 characters pass together. The padded note has
  // 57 graphemes in all yet is refused, so trailing whitespace does not help it. The emoji row
  // reaches 50 as 48 thumbs plus two flags. NaN must fail, which a test written as "not below 60"
  // would get wrong.
  const Case cases[] = {
      {"59.9 seconds", 59.9, fifty, false},
      {"60 seconds and 50 characters", 60.0, fifty, true},
      {"60 seconds and 49 characters", 60.0, fortyNine.trimmed() + u("       \n\n"), false},
      {"a flag with a skin-tone emoji counts two", 61.0, repeated("👍🏽", 48) + u("🇨🇳🇯🇵"), true},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), fifty, false},
      {"infinity", std::numeric_limits<double>::infinity(), fifty, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MeetingTitleRules::shouldGenerate(c.seconds, c.note), c.expected);
  }
}

TEST(MeetingTitleRules, PromptCarriesTheRulesAndTheNoteHead) {
  // Each repeat is two graphemes but five UTF-16 code units. The 5000 graphemes are cut to 4000,
  // which is 2000 repeats; a cut by code units would keep far fewer.
  const QString note = repeated("会👍🏽", 2500);
  const QList<LLMMessage> messages = MeetingTitleRules::prompt(note);
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0].role, LLMMessage::Role::system);
  const QStringList lines = messages[0].content.split(u'\n');
  // One introduction and six rules, so the index of a line equals the number of its rule. The
  // assertion also guards the indexing below.
  ASSERT_EQ(lines.size(), 7);
  EXPECT_EQ(lines[0], u("你是会议助理。根据下面的会议纪要，为这场会议起一个简短的名称。规则："));
  // These limits, 16 and 8, are the ones that clean applies to the reply, so both must change
  // together.
  EXPECT_EQ(lines[2], u("2. 中文不超过 16 个字（夹杂的英文单词每个算 1 个字）；全英文不超过 8 个单词。"));
  EXPECT_EQ(lines[6], u("6. 只输出标题本身，不要任何解释或前缀。"));
  EXPECT_EQ(messages[1].role, LLMMessage::Role::user);
  EXPECT_EQ(messages[1].content, repeated("会👍🏽", 2000));
  EXPECT_EQ(MeetingTitleRules::prompt(u("短纪要"))[1].content, u("短纪要"));
}

TEST(MeetingTitleRules, TitleSourceIsStoredByItsExactText) {
  // The stored text is a C++ keyword and cannot name an enumerator, so the two differ here. The
  // enumerator's own name is refused below.
  EXPECT_EQ(toStored(MeetingTitleSource::byDefault), u("default"));
  EXPECT_EQ(fromStored<MeetingTitleSource>(u"default"), MeetingTitleSource::byDefault);
  EXPECT_EQ(fromStored<MeetingTitleSource>(u"generated"), MeetingTitleSource::generated);
  EXPECT_EQ(fromStored<MeetingTitleSource>(u"Generated"), std::nullopt);
  EXPECT_EQ(fromStored<MeetingTitleSource>(u"byDefault"), std::nullopt);
  EXPECT_EQ(json::Json(MeetingTitleSource::generated).dump(), "\"generated\"");
  EXPECT_EQ(json::parse(std::string_view("\"imported\"")).get<MeetingTitleSource>(),
            MeetingTitleSource::imported);
  EXPECT_THROW((void)json::parse(std::string_view("\"Manual\"")).get<MeetingTitleSource>(),
               json::JsonError);
}
