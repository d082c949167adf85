/*
 * Checks how loosely shaped JSON is turned into clean candidates. The text and list readers
 * squeeze blanks, cut by characters and drop repeats; the entry readers build on such values,
 * clear placeholders and reject entries that lack a required field. normalize picks an array for
 * each group, removes entries with equal keys and caps the group. The final test merges several
 * extractions and keeps the first candidate for each key.
 */
#include "TovCore/Knowledge/SedimentNormalizer.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

QString normalizerText(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Takes JSON source, so a plain string has to carry its own double quotes, and "\n" inside a raw
// literal is a JSON escape.
json::Json j(const char* text) {
  return json::parse(std::string_view(text));
}

} // namespace

TEST(SedimentNormalizer, TextReadsStringsAndNumbersAndCutsByCharacters) {
  struct Case {
    const char* name;
    const char* value;  // JSON, or nullptr for an absent key
    qsizetype limit;
    QString expected;
  };
  // Null, arrays and objects read as empty, while numbers and booleans become text. Blank runs are
  // squeezed before the cut and the ends trimmed again after it: "abc   def" becomes "abc def",
  // its first 4 characters are "abc ", and the result is "abc". The large unsigned value is 2^64 -
  // 1, which would not survive a signed 64-bit conversion.
  const Case cases[] = {
      {"absent", nullptr, 10, QString()},
      {"null", "null", 10, QString()},
      {"array", R"(["a"])", 10, QString()},
      {"object", R"({"a":"b"})", 10, QString()},
      {"integer", "1234", 10, normalizerText("1234")},
      {"negative", "-7", 10, normalizerText("-7")},
      {"large unsigned", "18446744073709551615", 30, normalizerText("18446744073709551615")},
      {"fraction", "12.5", 10, normalizerText("12.5")},
      {"true and false", "true", 10, normalizerText("1")},
      {"false", "false", 10, normalizerText("0")},
      {"white-space runs become one space", R"("  a\n\n\t b\u3000c  ")", 10, normalizerText("a b c")},
      {"cut then trimmed again", R"("abc   def")", 4, normalizerText("abc")},
      {"emoji count one each", R"("👍🏽👍🏽👍🏽")", 2, normalizerText("👍🏽👍🏽")},
      {"name of fifty cut to forty",
       R"("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十")", 40,
       normalizerText("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer stands for a key that is absent, which is a different input from a JSON null,
    // though both give empty text.
    if (c.value) {
      const json::Json value = j(c.value);
      EXPECT_EQ(SedimentNormalizer::text(&value, c.limit), c.expected);
    } else {
      EXPECT_EQ(SedimentNormalizer::text(nullptr, c.limit), c.expected);
    }
  }
}

TEST(SedimentNormalizer, ListsSplitStringsAndDropRepeats) {
  struct Case {
    const char* name;
    const char* value;
    QStringList expected;
  };
  // A single string is split at ASCII and Chinese commas and semicolons, at "、" and at line feeds,
  // and empty parts vanish. Among repeats that differ in case the first spelling stays. Nested
  // values and null inside an array read as empty and drop out, but the number 2 becomes "2"; a
  // bare number is not a list at all.
  const Case cases[] = {
      {"separators", R"("a;b；c、d,e，f\ng")",
       {normalizerText("a"), normalizerText("b"), normalizerText("c"), normalizerText("d"), normalizerText("e"), normalizerText("f"), normalizerText("g")}},
      {"runs of separators and blanks", R"(",, a ,，;  ,b")", {normalizerText("a"), normalizerText("b")}},
      {"case-insensitive repeats", R"(["OpenAI", "openai", " OPENAI "])", {normalizerText("OpenAI")}},
      {"nested values read empty", R"([["x"], {"a": 1}, null, 2])", {normalizerText("2")}},
      {"a number is no list", "5", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Json value = j(c.value);
    EXPECT_EQ(SedimentNormalizer::list(&value, 40), c.expected);
  }
}

TEST(SedimentNormalizer, SubtasksLoseBulletsAndStopAtTwelve) {
  // Bullet and checkbox are removed before repeats are compared, so the second and third lines
  // become one entry. In the last line just the leading checkbox goes, and the star after it stays
  // as text.
  const json::Json lines = j(R"("- [ ] 准备材料\n- [x] 发邮件\n发邮件\n\n[X]  * 不是子弹")");
  EXPECT_EQ(SedimentNormalizer::subtasks(&lines),
            (QStringList{normalizerText("准备材料"), normalizerText("发邮件"), normalizerText("* 不是子弹")}));
  json::Json many = json::Json::array();
  // All twenty steps differ, so the 12 below comes from the cap and not from dropped repeats.
  for (int i = 0; i < 20; ++i)
    many.push_back("step " + std::to_string(i));
  EXPECT_EQ(SedimentNormalizer::subtasks(&many).size(), 12);
  // The first key that is present decides, even when it holds null: the first object reads "task"
  // and comes out empty, and its "title" is not tried.
  const json::Json objects = j(R"([{"task": null, "title": "x"}, {"text": "正文"}, {"other": 1}])");
  EXPECT_EQ(SedimentNormalizer::subtasks(&objects), QStringList{normalizerText("正文")});
}

TEST(SedimentNormalizer, EntriesDropRequiredEmptiesAndPlaceholders) {
  // "None" is a placeholder, so due ends up empty; the deadline does not step in, because the key
  // "due" was present. The slash does not split the owner either.
  const auto todo = SedimentNormalizer::todo(
      j(R"({"task":"发周报","owner":"张三/李四","due":"None","deadline":"周五"})"));
  ASSERT_TRUE(todo.has_value());
  EXPECT_EQ(todo->owner, normalizerText("张三/李四"));
  EXPECT_EQ(todo->due, QString());
  // A null task still wins over the title and leaves the required field empty, so the entry is
  // rejected. The next check shows the title being used when "task" is absent.
  EXPECT_FALSE(SedimentNormalizer::todo(j(R"({"task":null,"title":"发周报"})")).has_value());
  EXPECT_EQ(SedimentNormalizer::todo(j(R"({"title":"发周报"})"))->task, normalizerText("发周报"));

  // The name is always filled, so the entry itself survives and the role alone is cleared.
  for (const char* placeholder :
       {"未指定", "未提及", "未明确", "未知", "无", "暂无", "没有", "待定", "TBD", "N/A", "Null",
        "NONE", "-"}) {
    SCOPED_TRACE(placeholder);
    json::Json entry = j(R"({"name":"甲"})");
    entry["role"] = placeholder;
    EXPECT_EQ(SedimentNormalizer::person(entry)->role, QString());
  }
  // Placeholders are compared with the whole text; a value that merely begins with one is kept.
  EXPECT_EQ(SedimentNormalizer::person(j(R"({"name":"甲","role":"未知人员"})"))->role,
            normalizerText("未知人员"));

  // The holder is kept on an opinion card, and the same input as a concept card loses it.
  const auto opinion =
      SedimentNormalizer::card(j(R"({"type":"观点","title":"t","summary":"s","holder":"李四"})"));
  EXPECT_EQ(opinion->holder, normalizerText("李四"));
  EXPECT_EQ(SedimentNormalizer::card(
                j(R"({"type":"概念","title":"t","summary":"s","holder":"李四"})"))->holder,
            QString());
  // The number 7 reads as the text "7", which names no card type, so the default applies instead
  // of the card being dropped.
  EXPECT_EQ(SedimentNormalizer::card(j(R"({"title":"t","summary":"s","type":7})"))->type,
            LearningCardType::conceptCard);
  EXPECT_FALSE(SedimentNormalizer::card(j(R"({"title":"t","summary":""})")).has_value());
  EXPECT_EQ(SedimentNormalizer::card(j(R"({"title":"t","summary":"a\n\n\nb"})"))->summary,
            normalizerText("a b"));
}

TEST(SedimentNormalizer, PersonAliasesAndEvidenceAreCapped) {
  // "zhang-san" has the same key as the name and is removed before the cap of six is applied, so
  // it uses up no place: "a" to "f" stay and "g" is cut. Evidence stops at three.
  const auto person = SedimentNormalizer::person(j(
      R"({"name":"Zhang San","aliases":["zhang-san","a","b","c","d","e","f","g"],"evidence":["1","2","3","4"]})"));
  ASSERT_TRUE(person.has_value());
  EXPECT_EQ(person->aliases, (QStringList{normalizerText("a"), normalizerText("b"), normalizerText("c"), normalizerText("d"), normalizerText("e"), normalizerText("f")}));
  EXPECT_EQ(person->evidence, (QStringList{normalizerText("1"), normalizerText("2"), normalizerText("3")}));
}

TEST(SedimentNormalizer, CorrectionsSplitAtTheFirstArrow) {
  struct Case {
    const char* name;
    QString line;
    std::optional<CorrectionCandidate> expected;
  };
  // The line is split at the first arrow, so "a => b => c" keeps "b => c" on the right. Both sides
  // must be non-empty and differ, but the comparison is case-sensitive: "gpt => GPT" is a useful
  // rule, while equal sides change nothing.
  const Case cases[] = {
      {"ascii arrow", normalizerText("错字->对字"), CorrectionCandidate{normalizerText("错字"), normalizerText("对字")}},
      {"fat arrow with blanks", normalizerText("  a  =>  b "), CorrectionCandidate{normalizerText("a"), normalizerText("b")}},
      {"unicode arrow", normalizerText("鸡器→机器"), CorrectionCandidate{normalizerText("鸡器"), normalizerText("机器")}},
      {"second arrow stays", normalizerText("a => b => c"), CorrectionCandidate{normalizerText("a"), normalizerText("b => c")}},
      {"same both sides", normalizerText("同=>同"), std::nullopt},
      {"empty right", normalizerText("空 => "), std::nullopt},
      {"case differs is a rule", normalizerText("gpt => GPT"), CorrectionCandidate{normalizerText("gpt"), normalizerText("GPT")}},
      {"no arrow", normalizerText("a = b"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SedimentNormalizer::parseCorrection(c.line), c.expected);
  }
  const json::Json mixed = j(R"([{"from":"p","to":"q"}, "m => n", {"wrong":"x","right":"y"}])");
  // Arrow strings come out ahead of objects, so "m" leads although it was second in the input.
  // Objects may use either "from" and "to" or "wrong" and "right".
  EXPECT_EQ(SedimentNormalizer::corrections(&mixed),
            (QList<CorrectionCandidate>{{normalizerText("m"), normalizerText("n")}, {normalizerText("p"), normalizerText("q")}, {normalizerText("x"), normalizerText("y")}}));
}

TEST(SedimentNormalizer, GroupsTakeTheFirstArrayKeyAndCapAtEight) {
  const auto extraction = SedimentNormalizer::normalize(j(R"({
    "people": {"name": "对象不是数组"},
    "persons": [{"name": "甲"}, "跳过", {"name": "!!"}, {"name": "？？"}],
    "todos": [{"task": "t1"}, {"task": "T1!"}, {"task": "t2"}, {"task": "t3"}, {"task": "t4"},
              {"task": "t5"}, {"task": "t6"}, {"task": "t7"}, {"task": "t8"}, {"task": "t9"}],
    "tasks": [{"task": "不读"}],
    "cards": [{"title": "c", "summary": "s"}],
    "corrections": ["顶层 => 不读"]
  })"));
  QStringList names;
  for (const PersonCandidate& p : extraction.people)
    names.append(p.name);
  // Both "!!" and "？？" have an empty key, so the second counts as a repeat of the first. Dropping
  // unusable names is left to a later step.
  EXPECT_EQ(names, (QStringList{normalizerText("甲"), normalizerText("!!")}));
  // "T1!" repeats "t1" and leaves nine different tasks; the cap of eight then cuts "t9". Capping
  // before removing repeats would have lost "t8" too.
  ASSERT_EQ(extraction.todos.size(), 8);
  EXPECT_EQ(extraction.todos[0].task, normalizerText("t1"));
  EXPECT_EQ(extraction.todos[7].task, normalizerText("t8"));
  EXPECT_EQ(extraction.cards.size(), 1);
  EXPECT_TRUE(extraction.corrections.isEmpty());
  EXPECT_TRUE(extraction.hotwords.isEmpty());
  // "a" holds no array, so "b" is used, and its element that is not an object is skipped.
  EXPECT_EQ(SedimentNormalizer::objects(j(R"({"a":1,"b":[1,{"x":1}]})"), {"a", "b"}),
            QList<json::Json>{j(R"({"x":1})")});
}

TEST(SedimentExtraction, MergingKeepsTheFirstOfEachKeyPerGroup) {
  SedimentExtraction first;
  first.people = {{normalizerText("张三"), {}, normalizerText("PM"), {}, {}, {}}};
  first.hotwords = {{HotwordCategory::terms, normalizerText("GPT")}};
  first.todos = {{normalizerText("x"), {}, {}, {}, {}, {}}};
  SedimentExtraction second;
  // "张 三" has the same key as "张三", so this entry is dropped whole; its role does not replace "PM"
  // or get mixed in.
  second.people = {{normalizerText("张 三"), {}, normalizerText("其他"), {}, {}, {}}, {normalizerText("李四"), {}, {}, {}, {}, {}}};
  second.hotwords = {{HotwordCategory::terms, normalizerText("gpt")}, {HotwordCategory::brands, normalizerText("GPT")}};
  second.cards = {{LearningCardType::qa, normalizerText("x"), normalizerText("s"), {}, {}, {}, {}}};

  const SedimentExtraction merged = SedimentExtraction::merged({first, second});
  ASSERT_EQ(merged.people.size(), 2);
  EXPECT_EQ(merged.people[0].role, normalizerText("PM"));
  // The category is part of the key: "gpt" repeats the term, while the brand "GPT" is a second
  // candidate.
  EXPECT_EQ(merged.hotwords, (QList<HotwordCandidate>{{HotwordCategory::terms, normalizerText("GPT")},
                                                      {HotwordCategory::brands, normalizerText("GPT")}}));
  EXPECT_EQ(merged.todos.size(), 1);
  EXPECT_EQ(merged.cards.size(), 1);  // the same key in another group is another candidate
  EXPECT_TRUE(SedimentExtraction::merged({}).isEmpty());
  // Merging a single extraction changes nothing when it holds no repeats.
  EXPECT_EQ(SedimentExtraction::merged({first}), first);
}
