// The prompt settings over a seeded home: the built-in entry, the template editor's count and
// reasons, saving, default marks and deletion, the output language, and a default template
// reaching the notes runner's request at the loopback server.

#include "ColloquayMac/Settings/PromptSettingsPane.h"
#include "ColloquayMac/Settings/PromptTemplateEditor.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "TovEngine/BriefingRunner.h"
#include "TovEngine/PromptTemplateDraft.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;
using namespace std::chrono_literals;
using Selection = PromptSettingsPane::Selection;

class PromptSettingsPaneTest : public ModelOverLoopback {
protected:
  void SetUp() override {
    ModelOverLoopback::SetUp();
    // A fixed language, so the built-in text does not depend on the machine's locale.
    database().setOutputLanguage(OutputLanguage::zhHans, now());
  }

  std::unique_ptr<PromptSettingsPane> openPane() {
    auto pane = std::make_unique<PromptSettingsPane>(model());
    pane->show();
    return pane;
  }
  static PromptTemplateEditor& editorOf(const PromptSettingsPane& pane) {
    EXPECT_NE(pane.editor(), nullptr);
    return *pane.editor();
  }
  // The list's rows: title, and "✓" when marked.
  static QStringList rowsOf(const PromptSettingsPane& pane) {
    QStringList rows;
    for (int index = 0; index < pane.list()->count(); ++index) {
      QWidget* row = pane.list()->itemWidget(pane.list()->item(index));
      QString text = row->findChild<QLabel*>(QStringLiteral("rowTitle"))->text();
      if (row->findChild<QLabel*>(QStringLiteral("defaultMark")))
        text += QStringLiteral(" ✓");
      if (pane.list()->item(index)->isSelected())
        text = QStringLiteral("[") + text + QStringLiteral("]");
      rows << text;
    }
    return rows;
  }
  static void chooseLanguage(PromptSettingsPane& pane, const QString& title) {
    QComboBox& picker = *pane.languagePicker();
    const int index = picker.findText(title);
    ASSERT_GE(index, 0);
    picker.setCurrentIndex(index);
    Q_EMIT picker.activated(index);
  }
  // A stored template made through the pane: plus, name, text, save.
  static void createTemplate(PromptSettingsPane& pane, const QString& name, const QString& text) {
    pane.findChild<QToolButton*>(QStringLiteral("newTemplate"))->click();
    PromptTemplateEditor& editor = editorOf(pane);
    editor.nameField()->setFocus();
    typeText(*editor.nameField(), name);
    editor.textArea()->setPlainText(text);
    ASSERT_TRUE(editor.saveButton()->isEnabled());
    editor.saveButton()->click();
  }
  static QColor counterColour(const PromptTemplateEditor& editor) {
    return editor.counter()->palette().color(QPalette::WindowText);
  }
};

// "跟随会议" follows the first preferred language: Simplified Chinese for "zh" and the
// "zh-Hans", "zh-CN" and "zh-SG" families in any letter case, English for anything else.
TEST(PromptPreviewLanguage, followsTheFirstPreferredLanguage) {
  const struct {
    QStringList languages;
    ResolvedOutputLanguage expected;
  } cases[] = {
      {{QStringLiteral("zh")}, ResolvedOutputLanguage::zhHans},
      {{QStringLiteral("zh-Hans-CN"), QStringLiteral("en-US")}, ResolvedOutputLanguage::zhHans},
      {{QStringLiteral("ZH-CN")}, ResolvedOutputLanguage::zhHans},
      {{QStringLiteral("zh-SG")}, ResolvedOutputLanguage::zhHans},
      {{QStringLiteral("zh-TW")}, ResolvedOutputLanguage::english},
      {{QStringLiteral("en-US"), QStringLiteral("zh-CN")}, ResolvedOutputLanguage::english},
      {{}, ResolvedOutputLanguage::english},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PromptSettingsPane::previewLanguage(OutputLanguage::automatic, c.languages), c.expected)
        << c.languages.join(u',').toStdString();
  EXPECT_EQ(PromptSettingsPane::previewLanguage(OutputLanguage::english, {QStringLiteral("zh")}),
            ResolvedOutputLanguage::english);
  EXPECT_EQ(PromptSettingsPane::previewLanguage(OutputLanguage::zhHans, {QStringLiteral("en")}),
            ResolvedOutputLanguage::zhHans);
}

// First appearance: notes, the built-in entry selected and marked, its view in use and showing
// the built-in notes requirement; "英文" shows the English one at once and is stored.
// The output language's picker is a field like every other drop-down, not a button on the
// pane's colour.
TEST_F(PromptSettingsPaneTest, theOutputLanguagePickerIsFilledAsAField) {
  auto pane = openPane();
  expectDropDownsFilledAsFields(*pane);
}

TEST_F(PromptSettingsPaneTest, theBuiltInEntryShowsTheRequirementInTheChosenLanguage) {
  auto pane = openPane();
  EXPECT_EQ(pane->kind(), PromptKind::notes);
  EXPECT_EQ(pane->kindPicker()->currentIndex(), 0);
  EXPECT_EQ(rowsOf(*pane), QStringList{QStringLiteral("[默认（内置） ✓]")});
  EXPECT_EQ(pane->languagePicker()->currentText(), QStringLiteral("简体中文"));
  EXPECT_TRUE(pane->builtInInUseLabel()->isVisible());
  EXPECT_FALSE(pane->builtInDefaultButton()->isVisible());
  EXPECT_EQ(pane->builtInText()->text(),
            PromptTemplateDraft::builtInTemplate(PromptKind::notes, ResolvedOutputLanguage::zhHans));
  saveShot(*pane, QStringLiteral("prompt-settings-builtin"));

  chooseLanguage(*pane, QStringLiteral("英文"));
  EXPECT_EQ(pane->builtInText()->text(),
            PromptTemplateDraft::builtInTemplate(PromptKind::notes, ResolvedOutputLanguage::english));
  EXPECT_EQ(database().outputLanguage(), OutputLanguage::english);

  pane->kindPicker()->segment(1)->click();
  EXPECT_EQ(pane->builtInText()->text(),
            PromptTemplateDraft::builtInTemplate(PromptKind::outline, ResolvedOutputLanguage::english));
}

// The counter, the reason shown and the save button follow the draft as it is typed.
TEST_F(PromptSettingsPaneTest, theEditorCountsAndSaysWhyItCannotSaveYet) {
  auto pane = openPane();
  pane->findChild<QToolButton*>(QStringLiteral("newTemplate"))->click();
  PromptTemplateEditor& editor = editorOf(*pane);
  const QColor secondary = ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel);
  const QColor red = ColloquayTheme::current(ColloquayTheme::SystemColor::red);

  // A fresh draft: only a disabled "保存", nothing to scold, the append header.
  EXPECT_EQ(rowsOf(*pane), (QStringList{QStringLiteral("默认（内置） ✓"), QStringLiteral("[新模板]")}));
  EXPECT_EQ(editor.counter()->text(), QStringLiteral("0 / 8000"));
  EXPECT_EQ(counterColour(editor), secondary);
  EXPECT_FALSE(editor.validationMessage()->isVisible());
  EXPECT_EQ(editor.textHeader()->text(), QStringLiteral("补充的要求"));
  EXPECT_FALSE(editor.restoreButton()->isVisible());
  EXPECT_FALSE(editor.deleteButton()->isVisible());
  EXPECT_FALSE(editor.setDefaultButton()->isVisible());
  EXPECT_FALSE(editor.saveButton()->isEnabled());

  const QString full = QString(8000, QChar(u'字'));
  // "é" written as a letter and its combining accent is one character.
  const QString combined = QString(QStringLiteral("e\u0301")).repeated(8000);
  const struct {
    const char* what;
    QString name;
    QString text;
    QString counter;
    bool red;
    QString message;  // empty: none shown
    bool saves;
  } cases[] = {
      {"text without a name", {}, QStringLiteral("要点"), QStringLiteral("2 / 8000"), false,
       QStringLiteral("请填写模板名称"), false},
      {"a name of spaces", QStringLiteral("   "), QStringLiteral("要点"), QStringLiteral("2 / 8000"),
       false, QStringLiteral("请填写模板名称"), false},
      {"a blank text", QStringLiteral("周会"), QStringLiteral(" \n\t "), QStringLiteral("0 / 8000"),
       false, QStringLiteral("请填写提示词内容"), false},
      {"exactly the limit, blanks around", QStringLiteral("周会"), QStringLiteral("\n ") + full + QStringLiteral(" \n"),
       QStringLiteral("8000 / 8000"), false, {}, true},
      {"combined letters count once", QStringLiteral("周会"), combined, QStringLiteral("8000 / 8000"),
       false, {}, true},
      {"one over, a blank inside counts", QStringLiteral("周会"), full.left(4000) + u' ' + full.left(4000),
       QStringLiteral("8001 / 8000"), true, QStringLiteral("提示词最多 8000 字"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    editor.nameField()->clear();
    editor.nameField()->setFocus();
    if (!c.name.isEmpty())
      typeText(*editor.nameField(), c.name);
    editor.textArea()->setPlainText(c.text);
    EXPECT_EQ(pane->draft()->name(), c.name);
    EXPECT_EQ(pane->draft()->text(), c.text);
    EXPECT_EQ(editor.counter()->text(), c.counter);
    EXPECT_EQ(counterColour(editor), c.red ? red : secondary);
    EXPECT_EQ(editor.validationMessage()->isVisible(), !c.message.isEmpty());
    if (!c.message.isEmpty()) {
      EXPECT_EQ(editor.validationMessage()->text(), c.message);
    }
    EXPECT_EQ(editor.saveButton()->isEnabled(), c.saves);
  }
  saveShot(*pane, QStringLiteral("prompt-template-too-long"));

  // Return in the name field saves only while "保存" is enabled.
  QTest::keyClick(editor.nameField(), Qt::Key_Return);
  EXPECT_EQ(pane->templates().size(), 0);
  editor.textArea()->setPlainText(QStringLiteral("列出风险"));
  QTest::keyClick(editor.nameField(), Qt::Key_Return);
  ASSERT_EQ(pane->templates().size(), 1);
  EXPECT_EQ(pane->templates().at(0).text, QStringLiteral("列出风险"));

  // In the text area Return is a new line, not a save.
  PromptTemplateEditor& stored = editorOf(*pane);
  stored.textArea()->setFocus();
  stored.textArea()->moveCursor(QTextCursor::End);
  QTest::keyClick(stored.textArea(), Qt::Key_Return);
  EXPECT_EQ(pane->draft()->text(), QStringLiteral("列出风险\n"));
  EXPECT_EQ(database().fetchPromptTemplates(PromptKind::notes).at(0).text, QStringLiteral("列出风险"));
}

// "完全改写" fills in the built-in text only for a blank text; "补充要求" keeps what is there;
// "恢复默认文字" replaces the text, and after a language change brings the new language.
TEST_F(PromptSettingsPaneTest, switchingTheModeAndRestoringPutInTheBuiltInText) {
  auto pane = openPane();
  pane->kindPicker()->segment(1)->click();
  EXPECT_EQ(pane->kind(), PromptKind::outline);
  pane->startNewTemplate();
  PromptTemplateEditor& editor = editorOf(*pane);
  const QString outlineZh =
      PromptTemplateDraft::builtInTemplate(PromptKind::outline, ResolvedOutputLanguage::zhHans);

  editor.textArea()->setPlainText(QStringLiteral("只保留决定"));
  editor.modePicker()->segment(1)->click();
  EXPECT_EQ(pane->draft()->mode(), PromptMode::replace);
  EXPECT_EQ(editor.textArea()->toPlainText(), QStringLiteral("只保留决定"));
  EXPECT_EQ(editor.textHeader()->text(), QStringLiteral("写作要求"));
  EXPECT_EQ(editor.modeFooter()->text(), QStringLiteral("整段改写写作要求；可以随时恢复默认文字。"));
  EXPECT_TRUE(editor.restoreButton()->isVisible());

  editor.modePicker()->segment(0)->click();
  editor.textArea()->setPlainText(QStringLiteral("  \n"));
  editor.modePicker()->segment(1)->click();
  EXPECT_EQ(editor.textArea()->toPlainText(), outlineZh);
  editor.modePicker()->segment(0)->click();
  EXPECT_EQ(editor.textArea()->toPlainText(), outlineZh);
  EXPECT_FALSE(editor.restoreButton()->isVisible());

  editor.modePicker()->segment(1)->click();
  editor.textArea()->setPlainText(QStringLiteral("我的写法"));
  chooseLanguage(*pane, QStringLiteral("英文"));
  EXPECT_EQ(editor.textArea()->toPlainText(), QStringLiteral("我的写法"));
  editor.restoreButton()->click();
  EXPECT_EQ(editor.textArea()->toPlainText(),
            PromptTemplateDraft::builtInTemplate(PromptKind::outline, ResolvedOutputLanguage::english));

  // Another purpose drops the open draft without asking.
  pane->kindPicker()->segment(0)->click();
  EXPECT_EQ(pane->selection(), Selection::builtin());
  EXPECT_EQ(pane->draft(), nullptr);
}

// Shown again (the settings window restored after a minimise), the pane lists a template
// saved meanwhile elsewhere, and keeps the open template's editor with what was typed in it.
TEST_F(PromptSettingsPaneTest, aShowAgainListsNewTemplatesAndKeepsWhatIsTyped) {
  auto pane = openPane();
  createTemplate(*pane, QStringLiteral("周会"), QStringLiteral("先写结论"));
  const QPointer<PromptTemplateEditor> editor = pane->editor();
  ASSERT_NE(editor, nullptr);
  const QString typed = QStringLiteral("先写结论，再列待办");
  editor->textArea()->setPlainText(typed);
  (void)database().createPromptTemplate(PromptKind::notes, QStringLiteral("客户访谈"),
                                        PromptMode::append, QStringLiteral("记下客户原话"), now());

  pane->hide();
  pane->show();
  EXPECT_EQ(rowsOf(*pane), (QStringList{QStringLiteral("默认（内置） ✓"), QStringLiteral("[周会]"),
                                        QStringLiteral("客户访谈")}));
  EXPECT_EQ(pane->editor(), editor.data());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->textArea()->toPlainText(), typed);
  EXPECT_EQ(pane->draft()->text(), typed);
  EXPECT_TRUE(editor->saveButton()->isEnabled());
}

// Saving a new template lists it last, selected, with a fresh editor on the stored (trimmed)
// name; default marks move between the entries of one purpose only; deleting the default
// template returns the mark and the selection to the built-in entry.
TEST_F(PromptSettingsPaneTest, savedTemplatesCarryTheDefaultMarkAndCanBeDeleted) {
  auto pane = openPane();
  pane->kindPicker()->segment(1)->click();
  createTemplate(*pane, QStringLiteral("大纲要点"), QStringLiteral("只列决定"));
  pane->kindPicker()->segment(0)->click();
  createTemplate(*pane, QStringLiteral("周会"), QStringLiteral("先写结论"));
  pane->startNewTemplate();
  const QPointer<PromptTemplateEditor> newEditor = pane->editor();
  typeText(*newEditor->nameField(), QStringLiteral("  客户访谈  "));
  newEditor->textArea()->setPlainText(QStringLiteral("记下客户原话"));
  // "plus" again keeps what was typed.
  pane->findChild<QToolButton*>(QStringLiteral("newTemplate"))->click();
  EXPECT_EQ(pane->editor(), newEditor);
  EXPECT_EQ(pane->draft()->name(), QStringLiteral("  客户访谈  "));
  newEditor->saveButton()->click();

  EXPECT_EQ(rowsOf(*pane), (QStringList{QStringLiteral("默认（内置） ✓"), QStringLiteral("周会"),
                                        QStringLiteral("[客户访谈]")}));
  ASSERT_NE(pane->editor(), nullptr);
  EXPECT_NE(pane->editor(), newEditor.data());
  EXPECT_EQ(pane->editor()->nameField()->text(), QStringLiteral("客户访谈"));
  EXPECT_TRUE(pane->editor()->deleteButton()->isVisible());
  EXPECT_TRUE(pane->editor()->setDefaultButton()->isVisible());

  pane->editor()->setDefaultButton()->click();
  EXPECT_EQ(rowsOf(*pane), (QStringList{QStringLiteral("默认（内置）"), QStringLiteral("周会"),
                                        QStringLiteral("[客户访谈 ✓]")}));
  EXPECT_TRUE(pane->editor()->deleteButton()->isVisible());
  EXPECT_FALSE(pane->editor()->setDefaultButton()->isVisible());
  saveShot(*pane, QStringLiteral("prompt-template-editor"));
  // The outline's marks are their own.
  pane->kindPicker()->segment(1)->click();
  EXPECT_EQ(rowsOf(*pane), (QStringList{QStringLiteral("[默认（内置） ✓]"), QStringLiteral("大纲要点")}));
  pane->kindPicker()->segment(0)->click();

  // The built-in entry offers itself back and takes every mark of the purpose.
  pane->select(Selection::builtin());
  EXPECT_TRUE(pane->builtInDefaultButton()->isVisible());
  pane->builtInDefaultButton()->click();
  EXPECT_EQ(rowsOf(*pane), (QStringList{QStringLiteral("[默认（内置） ✓]"), QStringLiteral("周会"),
                                        QStringLiteral("客户访谈")}));

  // Deleting the default template: cancelled, nothing goes; confirmed, the built-in entry is
  // selected and marked again.
  const QString weeklyID = pane->templates().at(0).id;
  pane->select(Selection::stored(weeklyID));
  pane->editor()->setDefaultButton()->click();
  for (const bool confirm : {false, true}) {
    pane->editor()->deleteButton()->click();
    QPointer<QMessageBox> box;
    for (auto* candidate : pane->findChildren<QMessageBox*>(QStringLiteral("deleteTemplateConfirmation")))
      if (candidate->isVisible())
        box = candidate;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("删除这个提示词模板？"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("已经用它生成的纪要不受影响。"));
    if (confirm)
      box->findChild<QPushButton*>(QStringLiteral("confirmDelete"))->click();
    else
      box->reject();
    ASSERT_TRUE(eventually([&] { return box.isNull() || !box->isVisible(); }));
  }
  EXPECT_EQ(rowsOf(*pane), (QStringList{QStringLiteral("[默认（内置） ✓]"), QStringLiteral("客户访谈")}));
  EXPECT_EQ(pane->currentDetail()->objectName(), QStringLiteral("builtInView"));
  EXPECT_TRUE(pane->builtInInUseLabel()->isVisible());
}

// The mark of the entry in use stands at 3:1 from what lies under it, in both appearances:
// the list's sidebar colour on a plain row, the selection's fill on the selected one (where the
// mark in the accent vanished, at 1.19:1 in light).
TEST_F(PromptSettingsPaneTest, theInUseMarkStandsOutOnPlainAndSelectedRows) {
  auto pane = openPane();
  createTemplate(*pane, QStringLiteral("周会"), QStringLiteral("先写结论"));
  ColloquayTheme& theme = ColloquayTheme::instance();
  for (const bool selected : {true, false}) {
    pane->select(selected ? Selection::builtin() : Selection::stored(pane->templates().at(0).id));
    ASSERT_EQ(rowsOf(*pane).at(0), selected ? QStringLiteral("[默认（内置） ✓]") : QStringLiteral("默认（内置） ✓"));
    for (const auto appearance : {ColloquayTheme::Appearance::light, ColloquayTheme::Appearance::dark}) {
      SCOPED_TRACE(QStringLiteral("%1, %2")
                       .arg(QLatin1String(selected ? "selected" : "plain"),
                            QLatin1String(appearance == ColloquayTheme::Appearance::dark ? "dark" : "light"))
                       .toStdString());
      theme.setAppearance(appearance);
      QApplication::processEvents();
      QWidget* viewport = pane->list()->viewport();
      const auto* mark = pane->list()->itemWidget(pane->list()->item(0))->findChild<QLabel*>(QStringLiteral("defaultMark"));
      ASSERT_NE(mark, nullptr);
      const QImage image = viewport->grab().toImage();
      const QRect place(mark->mapTo(viewport, QPoint(0, 0)), mark->size());
      const QColor under = image.pixelColor(place.left() - 2, place.center().y());
      EXPECT_EQ(under, selected ? ColloquayTheme::palette(appearance).color(QPalette::Highlight)
                                : ColloquayTheme::color(ColloquayTheme::Color::sidebarBackground, appearance));
      EXPECT_GE(strongestContrast(image.copy(place), under), 3.0);
    }
  }
  theme.setAppearance(ColloquayTheme::Appearance::light);
}

// A notes template made the default in "完全改写" mode is the writing requirement of the next
// automatic notes: its text reaches the request the loopback service receives.
TEST_F(PromptSettingsPaneTest, aDefaultReplacingTemplateReachesTheNotesRequest) {
  m_server.answer([](const TestHttpServer::Request&) { return true; },
                  streamedReply(QStringLiteral("## 结论\n\n按期交付。")));
  model().refreshProviderConfigs();
  auto pane = openPane();
  pane->startNewTemplate();
  PromptTemplateEditor& editor = editorOf(*pane);
  typeText(*editor.nameField(), QStringLiteral("客户访谈"));
  editor.modePicker()->segment(1)->click();
  const QString marker = QStringLiteral("每条结论都要写明是谁说的（核对标记 7Q2）");
  editor.textArea()->setPlainText(editor.textArea()->toPlainText() + u'\n' + marker);
  editor.saveButton()->click();
  ASSERT_NE(pane->editor(), nullptr);
  pane->editor()->setDefaultButton()->click();
  ASSERT_TRUE(pane->templates().at(0).isDefault);
  EXPECT_EQ(pane->templates().at(0).mode, PromptMode::replace);

  (void)m_engine->briefing().autoGenerate({m_home.interview.id});
  ASSERT_TRUE(m_server.waitForRequests(1, 20s));
  EXPECT_TRUE(m_server.requests().at(0).chatText().contains(marker));
}

} // namespace
} // namespace tov
