// A prompt template being edited: its checks match the store's over a database file, its
// mode and language switches fill in the built-in text, and it saves to its own record.

#include "TovCore/Notes/BriefingPrompts.h"
#include "TovCore/Outline/OutlinePrompt.h"
#include "TovEngine/PromptTemplateDraft.h"
#include "TovStore/Records/PromptTemplateRecord.h"
#include "tests/TovStore/StoreTestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

// `count` characters as the user sees them, each several code points: a woman technologist
// with a skin tone (a ZWJ sequence) and an e with a combining acute accent, in turn.
QString graphemes(int count) {
  const QString technologist = QStringLiteral("👩🏽‍💻");
  const QString accented = QStringLiteral("e\u0301");
  QString text;
  for (int i = 0; i < count; ++i)
    text += i % 2 == 0 ? technologist : accented;
  return text;
}

// Every change notifies once, in order; a write of the same value notifies nobody.
class DraftSignals {
public:
  explicit DraftSignals(PromptTemplateDraft& draft) {
    QObject::connect(&draft, &PromptTemplateDraft::nameChanged, [this] { seen << "name"; });
    QObject::connect(&draft, &PromptTemplateDraft::modeChanged, [this] { seen << "mode"; });
    QObject::connect(&draft, &PromptTemplateDraft::textChanged, [this] { seen << "text"; });
    QObject::connect(&draft, &PromptTemplateDraft::previewLanguageChanged, [this] { seen << "language"; });
  }
  QStringList seen;
};

// The limit counts what the user sees, without the blanks around the text: 8,000 characters
// pass and 8,001 fail, in the draft and in the store alike.
TEST(PromptTemplateDraft, ChecksNameTextAndLengthAsTheStoreDoes) {
  struct Case {
    const char* name;
    QString templateName;
    QString text;
    std::optional<PromptTemplateErrorCase> expected;
  };
  const QList<Case> cases{
      {"blank name before empty text", QStringLiteral(" \n"), QString(), PromptTemplateErrorCase::emptyName},
      {"blank text", QStringLiteral("纪要"), QStringLiteral(" \r\n\t"), PromptTemplateErrorCase::emptyText},
      {"8,000 characters", QStringLiteral("纪要"), QStringLiteral("\n  ") + graphemes(8000) + QStringLiteral(" \n"),
       std::nullopt},
      {"8,001 characters", QStringLiteral("纪要"), graphemes(7999) + QStringLiteral("🇨🇳🇺🇸"),
       PromptTemplateErrorCase::tooLong},
  };
  DatabaseFolder folder;
  const std::shared_ptr<AppDatabase> database = folder.open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptTemplateDraft draft(PromptKind::notes, ResolvedOutputLanguage::zhHans);
    draft.setName(c.templateName);
    draft.setText(c.text);
    EXPECT_EQ(draft.validationError(), c.expected);
    EXPECT_EQ(draft.isValid(), !c.expected);
    try {
      (void)draft.save(*database, instant());
      EXPECT_FALSE(c.expected) << "the store took what the draft refused";
    } catch (const PromptTemplateError& error) {
      EXPECT_EQ(std::optional(error.errorCase()), c.expected);
    }
  }
  PromptTemplateDraft longest(PromptKind::outline, ResolvedOutputLanguage::english);
  longest.setText(QStringLiteral("\n") + graphemes(8000) + QStringLiteral("\n"));
  EXPECT_EQ(longest.trimmedTextLength(), 8000);
}

TEST(PromptTemplateDraft, MessageForEachError) {
  EXPECT_EQ(PromptTemplateDraft::message(PromptTemplateErrorCase::emptyName), QStringLiteral("请填写模板名称"));
  EXPECT_EQ(PromptTemplateDraft::message(PromptTemplateErrorCase::emptyText), QStringLiteral("请填写提示词内容"));
  EXPECT_EQ(PromptTemplateDraft::message(PromptTemplateErrorCase::tooLong), QStringLiteral("提示词最多 8000 字"));
  EXPECT_EQ(PromptTemplateDraft::message(PromptTemplateErrorCase::notFound), QStringLiteral("这个提示词模板已被删除"));
}

// Replace mode never starts empty: a blank template gets the built-in text of its kind in
// the preview language. A template with text, and append mode, keep the text.
TEST(PromptTemplateDraft, ReplaceModeFillsABlankTemplateWithTheBuiltInText) {
  struct Case {
    const char* name;
    PromptKind kind;
    QString text;
    PromptMode mode;
    QString expectedText;
    QStringList expectedSignals;
  };
  const QString outlineEnglish = OutlinePrompt::builtInTemplate(ResolvedOutputLanguage::english);
  const QString notesEnglish = BriefingPrompts::defaultEditableText(ResolvedOutputLanguage::english);
  const QList<Case> cases{
      {"empty outline", PromptKind::outline, QString(), PromptMode::replace, outlineEnglish, {"mode", "text"}},
      {"blank notes", PromptKind::notes, QStringLiteral(" \n "), PromptMode::replace, notesEnglish, {"mode", "text"}},
      {"notes with text", PromptKind::notes, QStringLiteral("只写结论"), PromptMode::replace,
       QStringLiteral("只写结论"), {"mode"}},
      {"append", PromptKind::notes, QString(), PromptMode::append, QString(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptTemplateDraft draft(c.kind, ResolvedOutputLanguage::english);
    draft.setText(c.text);
    DraftSignals recorded(draft);
    draft.setMode(c.mode);
    EXPECT_EQ(draft.mode(), c.mode);
    EXPECT_EQ(draft.text(), c.expectedText);
    EXPECT_EQ(recorded.seen, c.expectedSignals);
  }
  EXPECT_NE(outlineEnglish, OutlinePrompt::builtInTemplate(ResolvedOutputLanguage::zhHans));
}

// Restoring the default text discards the user's text, also in append mode; a language
// given becomes the preview language first.
TEST(PromptTemplateDraft, RestoringTheDefaultTextDiscardsTheUsersText) {
  PromptTemplateDraft draft(PromptKind::outline, ResolvedOutputLanguage::zhHans);
  draft.setText(QStringLiteral("我的要求"));
  DraftSignals recorded(draft);

  draft.setPreviewLanguage(std::nullopt);
  EXPECT_EQ(draft.text(), OutlinePrompt::builtInTemplate(ResolvedOutputLanguage::zhHans));
  EXPECT_EQ(draft.mode(), PromptMode::append);

  draft.setPreviewLanguage(ResolvedOutputLanguage::english);
  EXPECT_EQ(draft.previewLanguage(), ResolvedOutputLanguage::english);
  EXPECT_EQ(draft.text(), OutlinePrompt::builtInTemplate(ResolvedOutputLanguage::english));
  draft.setPreviewLanguage(ResolvedOutputLanguage::english);  // already so: nothing changes
  EXPECT_EQ(recorded.seen, (QStringList{"text", "language", "text"}));
}

// A new draft creates a template; a draft of a stored one keeps its id and updates it.
TEST(PromptTemplateDraft, SavesToItsOwnRecord) {
  DatabaseFolder folder;
  const std::shared_ptr<AppDatabase> database = folder.open();
  PromptTemplateDraft fresh(PromptKind::outline, ResolvedOutputLanguage::zhHans);
  fresh.setName(QStringLiteral(" 周会 "));
  fresh.setText(QStringLiteral("按议题分组\n"));
  const QString id = fresh.save(*database, instant());

  QList<PromptTemplateRecord> stored = database->fetchPromptTemplates(PromptKind::outline);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored.first().id, id);
  EXPECT_EQ(stored.first().name, QStringLiteral("周会"));

  PromptTemplateDraft edit(stored.first(), ResolvedOutputLanguage::english);
  EXPECT_EQ(edit.fields(), (PromptTemplateDraft::Fields{.id = id,
                                                        .kind = PromptKind::outline,
                                                        .name = QStringLiteral("周会"),
                                                        .mode = PromptMode::append,
                                                        .text = QStringLiteral("按议题分组"),
                                                        .previewLanguage = ResolvedOutputLanguage::english}));
  edit.setMode(PromptMode::replace);
  edit.setName(QStringLiteral("周会（精简）"));
  EXPECT_EQ(edit.save(*database, instant(1)), id);

  stored = database->fetchPromptTemplates(PromptKind::outline);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored.first().name, QStringLiteral("周会（精简）"));
  EXPECT_EQ(stored.first().mode, PromptMode::replace);
  EXPECT_EQ(stored.first().text, QStringLiteral("按议题分组"));
  EXPECT_TRUE(database->fetchPromptTemplates(PromptKind::notes).isEmpty());
}

} // namespace
} // namespace tov
