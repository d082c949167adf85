#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Notes/MarkdownView.h"
#include "ColloquayMac/Notes/MeetingMarkdownView.h"
#include "ColloquayMac/Notes/NoteEditor.h"
#include "ColloquayMac/Notes/NotesPanel.h"
#include "ColloquayMac/Notes/RegenerateSheet.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"
#include "TovCore/Notes/BriefingJobState.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"
#include "tests/ColloquayMac/Views/OrdinaryNote.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/TovEngine/RunnerTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using ModeKind = NotesPanelMode::Kind;

// The seeded home under the model over the loopback service: "周一产品例会" has a
// transcript and one automatic note, "客户访谈：交付计划" a transcript only, "预算讨论"
// nothing transcribed.
class NotesPanelTest : public test::ModelOverLoopback {
protected:
  void SetUp() override {
    test::ModelOverLoopback::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    model().refreshProviderConfigs();
  }

  MeetingSnapshot snapshotOf(const MeetingRecord& meeting) {
    return *database().fetchMeetingSnapshot(meeting.id);
  }

  // A notes job of the meeting in `status`, stored at `at`.
  void storeJob(const MeetingRecord& meeting, BriefingJobStatus status, const QString& stopReason,
                const QDateTime& at) {
    BriefingJobState state;
    state.id = QStringLiteral("job-%1").arg(++m_jobs);
    state.options = BriefingOptions{.form = NoteForm::synthesis,
                                    .detail = DetailLevel::balanced,
                                    .modelName = QStringLiteral("test-model"),
                                    .prompt = std::nullopt,
                                    .outputLanguage = OutputLanguage::automatic};
    state.status = status;
    state.stopReason = stopReason;
    database().saveBriefingJob(meeting.id, state, QStringLiteral("config"),
                               BriefingTrigger::manual, at);
  }

  // A new current version of the weekly meeting's notes with this body, stored at `at`.
  void storeCorrection(const QString& body, const QDateTime& at) {
    (void)database().saveNoteVersion({.meetingID = m_home.weekly.id,
                                      .source = NoteSource::correction,
                                      .jobID = std::nullopt,
                                      .basedOnVersionID = std::nullopt,
                                      .form = NoteForm::synthesis,
                                      .detailLevel = DetailLevel::balanced,
                                      .modelName = QStringLiteral("test-model"),
                                      .body = body,
                                      .promptTemplateName = std::nullopt},
                                     at);
  }

  // The weekly meeting's stored version, in m_version.
  void waitForVersion() {
    ASSERT_TRUE(test::eventually([&] { return !database().fetchNoteVersions(m_home.weekly.id).isEmpty(); }));
    m_version = database().fetchNoteVersions(m_home.weekly.id).first();
  }

  // Waits until the panel has taken in the stored notes.
  static void waitForNotes(NotesPanel& panel, const std::function<bool(const MeetingNotes&)>& holds) {
    ASSERT_TRUE(test::eventually([&] { return panel.notes() && holds(*panel.notes()); }));
  }

  static QStringList visibleButtons(const QWidget& panel) {
    QStringList names;
    for (const QPushButton* button : panel.findChildren<QPushButton*>())
      if (button->isVisibleTo(&panel) && !qobject_cast<QMessageBox*>(button->window()))
        names.append(button->text());
    names.sort();
    return names;
  }

  static QStringList visibleTexts(const QWidget& panel) {
    QStringList texts;
    for (const QLabel* label : panel.findChildren<QLabel*>())
      if (label->isVisibleTo(&panel) && !label->text().isEmpty())
        texts.append(label->text());
    return texts;
  }
  static bool showsText(const QWidget& panel, const QString& text) {
    return !visibleTexts(panel).filter(text).isEmpty();
  }
  // Shortcuts reach only an active window.
  static void showActive(QWidget& widget) {
    widget.resize(640, 420);
    widget.show();
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
  }

  // Shows the panel and, once it has its notes, asks for new ones through "生成纪要…" and
  // the sheet.
  static void generateThroughTheSheet(NotesPanel& panel) {
    showActive(panel);
    waitForNotes(panel, [](const MeetingNotes&) { return true; });
    panel.findChild<QPushButton*>(QStringLiteral("generateNotesButton"))->click();
    ASSERT_NE(panel.regenerateSheet(), nullptr);
    panel.regenerateSheet()->generateButton()->click();
  }

  int m_jobs = 0;
  NoteVersionRecord m_version{};
};

TEST_F(NotesPanelTest, EachStoredSituationShowsItsMode) {
  struct Case {
    const char* name;
    MeetingRecord test::SeededHome::*meeting;
    std::optional<BriefingJobStatus> job;
    QString stopReason;
    std::function<void(MeetingSnapshot&)> adjust;
    bool dropService;
    ModeKind kind;
    QString shownText;
    QStringList buttons;
  };
  const std::function<void(MeetingSnapshot&)> asIs = [](MeetingSnapshot&) {};
  const QList<Case> cases{
      {"queued job", &test::SeededHome::weekly, BriefingJobStatus::pending, {}, asIs, false,
       ModeKind::generating, QStringLiteral("排队等待生成纪要…"), {QStringLiteral("取消")}},
      {"current version", &test::SeededHome::weekly, std::nullopt, {}, asIs, false, ModeKind::ready,
       QStringLiteral("设计稿已交付，开发本周开始联调。"),
       {QStringLiteral("版本"), QStringLiteral("复制"), QStringLiteral("编辑"),
        QStringLiteral("重新生成…")}},
      {"newer failed job", &test::SeededHome::weekly, BriefingJobStatus::failed, {}, asIs, false,
       ModeKind::ready, QStringLiteral("最近一次生成未完成：最近一次生成未完成"),
       {QStringLiteral("版本"), QStringLiteral("复制"), QStringLiteral("编辑"),
        QStringLiteral("继续生成"), QStringLiteral("重新生成…")}},
      {"failed without version", &test::SeededHome::interview, BriefingJobStatus::failed,
       QStringLiteral("网络超时"), asIs, false, ModeKind::stopped, QStringLiteral("网络超时"),
       {QStringLiteral("打开设置"), QStringLiteral("继续生成"), QStringLiteral("重新生成…")}},
      {"still recording", &test::SeededHome::interview, std::nullopt, {},
       [](MeetingSnapshot& s) { s.meeting.status = MeetingStatus::recording; }, false,
       ModeKind::waitingTranscription, QStringLiteral("转写完成后将自动生成纪要"), {}},
      {"no transcript", &test::SeededHome::budget, std::nullopt, {}, asIs, false, ModeKind::noContent,
       QStringLiteral("这场会议没有可整理的转写内容"), {}},
      {"nothing yet", &test::SeededHome::interview, std::nullopt, {}, asIs, false,
       ModeKind::notGenerated, QStringLiteral("还没有纪要"), {QStringLiteral("生成纪要…")}},
      // Last: it removes the service.
      {"no service", &test::SeededHome::interview, std::nullopt, {}, asIs, true, ModeKind::noLLMConfig,
       QStringLiteral("尚未配置大模型服务"), {QStringLiteral("打开设置")}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const MeetingRecord& meeting = m_home.*row.meeting;
    if (row.job)
      storeJob(meeting, *row.job, row.stopReason, now().addSecs(m_jobs));
    if (row.dropService) {
      for (const ProviderConfigRecord& config : model().llmConfigs())
        database().deleteProviderConfig(config.id, OpenAIChatLLM::descriptor(), *m_credentials,
                                        now());
      model().refreshProviderConfigs();
    }
    MeetingSnapshot snapshot = snapshotOf(meeting);
    row.adjust(snapshot);
    NotesPanel panel(model(), snapshot);
    panel.resize(640, 420);
    panel.show();
    waitForNotes(panel, [](const MeetingNotes&) { return true; });
    EXPECT_EQ(panel.mode().kind(), row.kind);
    EXPECT_TRUE(showsText(panel, row.shownText)) << visibleTexts(panel).join(u'|').toStdString();
    QStringList buttons = row.buttons;
    buttons.sort();
    EXPECT_EQ(visibleButtons(panel), buttons);
    if (row.kind == ModeKind::generating)
      test::expectOneSpinner(panel);
    if (buttons.contains(QStringLiteral("打开设置"))) {
      QSignalSpy settings(&panel, &NotesPanel::settingsRequested);
      panel.findChild<QPushButton*>(QStringLiteral("openSettingsButton"))->click();
      EXPECT_EQ(settings.size(), 1);
    }
    const QString shot = QString::fromUtf8(row.name).replace(u' ', u'-');
    test::saveShot(panel, QStringLiteral("notes-") + shot);
    // The next row starts without this row's job.
    if (row.job)
      storeJob(meeting, BriefingJobStatus::completed, {}, now().addSecs(m_jobs));
  }
}

TEST_F(NotesPanelTest, SavingAnEditStoresANewCurrentVersionAndKeepsTheBase) {
  NotesPanel panel(model(), snapshotOf(m_home.weekly));
  showActive(panel);
  waitForNotes(panel, [](const MeetingNotes& n) { return n.versions.size() == 1; });
  const NoteVersionRecord base = panel.notes()->versions.first();

  panel.findChild<QPushButton*>(QStringLiteral("editNotesButton"))->click();
  NoteEditor* editor = panel.editor();
  ASSERT_NE(editor, nullptr);
  QPlainTextEdit* text = editor->textEdit();
  text->setFocus();
  // Unchanged text: Ctrl+S does nothing; a character typed and taken back again neither.
  QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  text->moveCursor(QTextCursor::End);
  test::typeText(*text, QStringLiteral("x"));
  EXPECT_TRUE(editor->saveButton()->isEnabled());
  QTest::keyClick(text, Qt::Key_Backspace);
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(database().fetchNoteVersions(m_home.weekly.id).size(), 1);

  // A trailing line break is a change, kept as typed.
  QTest::keyClick(text, Qt::Key_Return);
  test::typeText(*text, QStringLiteral("- 李四：补充测试用例"));
  QTest::keyClick(text, Qt::Key_Return);
  // Saving is the editor's main action: filled in the accent once there is a change.
  const QImage save = editor->saveButton()->grab().toImage();
  EXPECT_EQ(save.pixelColor(6, save.height() / 2),
            editor->saveButton()->palette().color(QPalette::Highlight));
  test::saveShot(panel, QStringLiteral("notes-editor"));
  QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(model().errorMessage());
  const QList<NoteVersionRecord> stored = database().fetchNoteVersions(m_home.weekly.id);
  ASSERT_EQ(stored.size(), 2);
  const NoteVersionRecord& edited = stored.first();
  EXPECT_EQ(edited.source, NoteSource::manualEdit);
  EXPECT_TRUE(edited.isCurrent);
  EXPECT_EQ(edited.basedOnVersionID, base.id);
  EXPECT_EQ(edited.body, base.body + QStringLiteral("\n- 李四：补充测试用例\n"));
  EXPECT_EQ(stored.at(1).body, base.body);
  EXPECT_FALSE(stored.at(1).isCurrent);

  // The editor is gone and the panel shows the new current version.
  EXPECT_TRUE(test::eventually([&] {
    return !panel.editor() && panel.mode().kind() == ModeKind::ready &&
           panel.mode().version()->id == edited.id;
  }));
}

TEST_F(NotesPanelTest, ABlankEditIsRefusedAndTheEditorStaysOpen) {
  NotesPanel panel(model(), snapshotOf(m_home.weekly));
  panel.show();
  waitForNotes(panel, [](const MeetingNotes& n) { return !n.versions.isEmpty(); });
  panel.findChild<QPushButton*>(QStringLiteral("editNotesButton"))->click();
  ASSERT_NE(panel.editor(), nullptr);
  panel.editor()->textEdit()->setPlainText(QStringLiteral(" \n\t\n"));
  panel.editor()->saveButton()->click();
  EXPECT_EQ(model().errorMessage(), QStringLiteral("纪要不能为空"));
  ASSERT_NE(panel.editor(), nullptr);
  EXPECT_EQ(panel.editor()->text(), QStringLiteral(" \n\t\n"));
  EXPECT_EQ(database().fetchNoteVersions(m_home.weekly.id).size(), 1);
}

// Leaving the editor with unsaved text asks first, whichever way the user leaves.
TEST_F(NotesPanelTest, LeavingUnsavedTextAsksBeforeDroppingIt) {
  model().setSidebarSelections({SidebarItem::meeting(m_home.weekly.id)});
  NotesPanel panel(model(), snapshotOf(m_home.weekly));
  showActive(panel);
  waitForNotes(panel, [](const MeetingNotes& n) { return !n.versions.isEmpty(); });

  const auto openEdited = [&] {
    panel.findChild<QPushButton*>(QStringLiteral("editNotesButton"))->click();
    ASSERT_NE(panel.editor(), nullptr);
    panel.editor()->textEdit()->setFocus();
    panel.editor()->textEdit()->moveCursor(QTextCursor::End);
    test::typeText(*panel.editor()->textEdit(), QStringLiteral("未保存"));
  };
  struct Way {
    const char* name;
    std::function<void(NoteEditor&)> leave;
  };
  const QList<Way> ways{
      {"escape", [](NoteEditor& e) { QTest::keyClick(e.textEdit(), Qt::Key_Escape); }},
      {"cancel button",
       [](NoteEditor& e) { e.findChild<QPushButton*>(QStringLiteral("noteEditorCancel"))->click(); }},
      {"other meeting", [&](NoteEditor&) {
         model().setSidebarSelections({SidebarItem::meeting(m_home.interview.id)});
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    openEdited();
    if (HasFatalFailure())
      return;
    // "继续编辑": the text and the selection stay.
    way.leave(*panel.editor());
    ASSERT_NE(panel.editor(), nullptr);
    ASSERT_NE(panel.editor()->discardQuestion(), nullptr);
    EXPECT_EQ(model().sidebarSelections(), SidebarSelection{SidebarItem::meeting(m_home.weekly.id)});
    panel.editor()->discardQuestion()->findChild<QPushButton*>(QStringLiteral("keepEditingButton"))->click();
    ASSERT_NE(panel.editor(), nullptr);
    EXPECT_TRUE(panel.editor()->text().endsWith(QStringLiteral("未保存")));

    // "放弃修改": the editor closes without a version, and the move happens.
    way.leave(*panel.editor());
    ASSERT_NE(panel.editor()->discardQuestion(), nullptr);
    panel.editor()->discardQuestion()->findChild<QPushButton*>(QStringLiteral("discardEditButton"))->click();
    EXPECT_TRUE(test::eventually([&] { return !panel.editor(); }));
    EXPECT_EQ(database().fetchNoteVersions(m_home.weekly.id).size(), 1);
    EXPECT_EQ(panel.mode().kind(), ModeKind::ready);
    model().setSidebarSelections({SidebarItem::meeting(m_home.weekly.id)});
  }
  // The editor gone, nothing holds the selection any more.
  model().setSidebarSelections({SidebarItem::meeting(m_home.interview.id)});
  EXPECT_EQ(model().sidebarSelections(), SidebarSelection{SidebarItem::meeting(m_home.interview.id)});

  // Unchanged text leaves without a question.
  model().setSidebarSelections({SidebarItem::meeting(m_home.weekly.id)});
  panel.findChild<QPushButton*>(QStringLiteral("editNotesButton"))->click();
  ASSERT_NE(panel.editor(), nullptr);
  QTest::keyClick(panel.editor()->textEdit(), Qt::Key_Escape);
  EXPECT_TRUE(test::eventually([&] { return !panel.editor(); }));
}

// A version of the weekly meeting's notes with `body`: what the editor starts from.
NoteVersionRecord withBody(NoteVersionRecord version, const QString& body) {
  version.body = body;
  return version;
}

// `lines` short lines, each numbered.
QString manyLines(int lines) {
  QString text;
  for (int line = 0; line < lines; ++line)
    text += QStringLiteral("- 第 %1 行：确认交期\n").arg(line);
  return text;
}

// Whatever the edits, the editor says its text is unsaved exactly when the text differs from
// the body, character for character, as a save would store it: edits at the start, the middle
// and the end, taken back by hand, by undo, or by putting the same text in again.
TEST_F(NotesPanelTest, TheEditorTellsUnsavedTextThroughEveryEdit) {
  waitForVersion();
  struct Body {
    const char* name;
    QString text;
  };
  const Body bodies[] = {
      {"a note", test::ordinaryNote(3'000)},
      {"very many lines", manyLines(12'000)},
      {"over a million characters", test::ordinaryNote(1'100'000)},
      {"carriage returns, which the editor turns into line feeds", QStringLiteral("甲\r\n乙\r丙\n")},
      {"a non-breaking space, which the editor's text has as a space",
       QStringLiteral("价格\u00a0120 万\n再议")},
      {"a run of one character", QString(2'000, u'好') + QStringLiteral("。")},
  };
  using Edit = std::function<void(QTextCursor&)>;
  const auto at = [](QTextCursor& cursor, int position, int length = 0) {
    cursor.setPosition(position);
    cursor.setPosition(position + length, QTextCursor::KeepAnchor);
  };
  struct Step {
    const char* name;
    Edit edit;
  };
  const Step steps[] = {
      {"a character typed at the end", [](QTextCursor& c) { c.movePosition(QTextCursor::End); c.insertText(QStringLiteral("x")); }},
      {"and taken back", [](QTextCursor& c) { c.movePosition(QTextCursor::End); c.deletePreviousChar(); }},
      {"a character typed at the start", [](QTextCursor& c) { c.movePosition(QTextCursor::Start); c.insertText(QStringLiteral("y")); }},
      {"and deleted", [](QTextCursor& c) { c.movePosition(QTextCursor::Start); c.deleteChar(); }},
      {"the middle replaced by itself",
       [&](QTextCursor& c) {
         at(c, c.document()->characterCount() / 2, 6);
         c.insertText(c.selectedText());
       }},
      {"the middle replaced by as many other characters",
       [&](QTextCursor& c) {
         at(c, c.document()->characterCount() / 2, 3);
         c.insertText(QStringLiteral("改三字"));
       }},
      {"undone", [](QTextCursor& c) { c.document()->undo(&c); }},
      {"redone", [](QTextCursor& c) { c.document()->redo(&c); }},
      {"undone again", [](QTextCursor& c) { c.document()->undo(&c); }},
      {"a line break in the middle", [&](QTextCursor& c) { at(c, c.document()->characterCount() / 3); c.insertBlock(); }},
      {"and taken back", [&](QTextCursor& c) { at(c, c.document()->characterCount() / 3 + 1); c.deletePreviousChar(); }},
      {"the first and the last character swapped for others",
       [&](QTextCursor& c) {
         at(c, 0, 1);
         c.insertText(QStringLiteral("首"));
         at(c, c.document()->characterCount() - 2, 1);
         c.insertText(QStringLiteral("尾"));
       }},
      {"both undone", [](QTextCursor& c) { c.document()->undo(&c); c.document()->undo(&c); }},
      {"the first character typed again before it",
       [&](QTextCursor& c) {
         at(c, 0, 1);
         const QString first = c.selectedText();
         at(c, 0);
         c.insertText(first);
       }},
      {"the last character deleted", [](QTextCursor& c) { c.movePosition(QTextCursor::End); c.deletePreviousChar(); }},
      {"everything deleted", [](QTextCursor& c) { c.select(QTextCursor::Document); c.removeSelectedText(); }},
  };
  for (const Body& body : bodies) {
    SCOPED_TRACE(body.name);
    NoteEditor editor(model(), withBody(m_version, body.text));
    ASSERT_TRUE(test::eventually([&] { return editor.isLoaded(); }));
    QPlainTextEdit& text = *editor.textEdit();
    const auto agrees = [&](const char* after) {
      SCOPED_TRACE(after);
      const bool unsaved = editor.text() != body.text;
      EXPECT_EQ(editor.hasUnsavedText(), unsaved);
      EXPECT_EQ(editor.saveButton()->isEnabled(), unsaved);
    };
    agrees("opened");
    for (const Step& step : steps) {
      QTextCursor cursor = text.textCursor();
      step.edit(cursor);
      agrees(step.name);
    }
    // The body put back whole, by the editor's own call and by a paste into the empty text.
    text.setPlainText(body.text);
    agrees("the body set again");
    text.selectAll();
    text.cut();
    agrees("cut");
    text.insertPlainText(body.text);
    agrees("the body pasted");
  }
}

// A body of over a million characters is put into the editor away from the window: the editor
// is there at once, read-only and saying so, and can be left; the text comes a moment later,
// edits and saves as any other.
TEST_F(NotesPanelTest, ABodyOfMegabytesOpensAwayFromTheWindow) {
  waitForVersion();
  const QString body = test::ordinaryNote(1'200'000);
  {
    NoteEditor editor(model(), withBody(m_version, body));
    QSignalSpy closed(&editor, &NoteEditor::closed);
    EXPECT_FALSE(editor.isLoaded());
    EXPECT_TRUE(editor.textEdit()->isReadOnly());
    EXPECT_EQ(editor.textEdit()->placeholderText(), QStringLiteral("正在打开纪要…"));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    editor.cancel();
    EXPECT_EQ(editor.discardQuestion(), nullptr);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.first().first().toBool(), false);
  }
  // The editor gone before its text came: the text comes to nothing.
  delete new NoteEditor(model(), withBody(m_version, body));

  NoteEditor editor(model(), withBody(m_version, body));
  showActive(editor);
  test::saveShot(editor, QStringLiteral("notes-editor-opening"));
  ASSERT_TRUE(test::eventually([&] { return editor.isLoaded(); }));
  QPlainTextEdit& text = *editor.textEdit();
  EXPECT_FALSE(text.isReadOnly());
  EXPECT_TRUE(text.placeholderText().isEmpty());
  EXPECT_EQ(editor.text(), body);
  EXPECT_FALSE(editor.saveButton()->isEnabled());
  text.setFocus();
  text.moveCursor(QTextCursor::End);
  test::typeText(text, QStringLiteral("补充"));
  EXPECT_TRUE(editor.saveButton()->isEnabled());
  QSignalSpy closed(&editor, &NoteEditor::closed);
  QTest::keyClick(&text, Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(closed.size(), 1);
  EXPECT_EQ(database().fetchNoteVersions(m_home.weekly.id).first().body, body + QStringLiteral("补充"));
}

// A body of very many lines has them share the blocks of the editor's document, which the
// editor lays out block by block at each width; for the reader a line stays a line: a triple
// click selects it, and a copy carries line feeds.
TEST_F(NotesPanelTest, TheManyLinesOfABodyShareBlocksAndStayLines) {
  waitForVersion();
  const QString body = manyLines(30'000);
  NoteEditor editor(model(), withBody(m_version, body));
  showActive(editor);
  QPlainTextEdit& text = *editor.textEdit();
  EXPECT_LT(text.document()->blockCount(), 30'000 / 20);
  EXPECT_EQ(editor.text(), body);

  // The third line on screen.
  const int lineHeight = text.fontMetrics().lineSpacing();
  const QPoint third(40, text.cursorRect(text.textCursor()).center().y() + 2 * lineHeight);
  QTest::mouseDClick(text.viewport(), Qt::LeftButton, {}, third);
  QTest::mouseClick(text.viewport(), Qt::LeftButton, {}, third);
  EXPECT_EQ(text.textCursor().selectedText(), QStringLiteral("- 第 2 行：确认交期") + QChar::LineSeparator);
  EXPECT_EQ(text.verticalScrollBar()->value(), 0);

  QTextCursor lines(text.document());
  lines.setPosition(int(body.indexOf(QStringLiteral("第 9 行"))));
  lines.setPosition(int(body.indexOf(QStringLiteral("第 12 行"))), QTextCursor::KeepAnchor);
  text.setTextCursor(lines);
  text.copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("第 9 行：确认交期\n- 第 10 行：确认交期\n- 第 11 行：确认交期\n- "));
}

TEST_F(NotesPanelTest, MakingAnOlderVersionCurrentAndCopyingIt) {
  const NoteVersionRecord first = database().fetchNoteVersions(m_home.weekly.id).first();
  const NoteVersionRecord second = database().saveNoteVersion(
      {.meetingID = m_home.weekly.id,
       .source = NoteSource::regenerated,
       .jobID = std::nullopt,
       .basedOnVersionID = std::nullopt,
       .form = NoteForm::detailed,
       .detailLevel = DetailLevel::concise,
       .modelName = QStringLiteral("test-model"),
       .body = QStringLiteral("## 第二版\n\n- 只有结论"),
       .promptTemplateName = std::nullopt},
      now());
  NotesPanel panel(model(), snapshotOf(m_home.weekly));
  panel.resize(640, 420);
  panel.show();
  waitForNotes(panel, [](const MeetingNotes& n) { return n.versions.size() == 2; });
  EXPECT_EQ(panel.mode().version()->id, second.id);

  // The menu lists newest first and marks the current version.
  QMenu* menu = panel.versionsMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_TRUE(menu->actions().at(0)->isChecked());
  EXPECT_FALSE(menu->actions().at(1)->isChecked());
  // Choosing the version on screen again changes nothing and keeps its mark.
  menu->actions().at(0)->trigger();
  EXPECT_EQ(panel.mode().version()->id, second.id);
  EXPECT_TRUE(panel.versionsMenu()->actions().at(0)->isChecked());
  menu->actions().at(1)->trigger();
  EXPECT_EQ(panel.mode().version()->id, first.id);
  EXPECT_TRUE(showsText(panel, QStringLiteral("正在查看历史版本")));
  // Still the current one is marked, not the one on screen.
  EXPECT_TRUE(panel.versionsMenu()->actions().at(0)->isChecked());
  EXPECT_FALSE(panel.versionsMenu()->actions().at(1)->isChecked());
  test::saveShot(panel, QStringLiteral("notes-historical"));

  panel.findChild<QPushButton*>(QStringLiteral("copyNotesButton"))->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), first.body);

  panel.findChild<QPushButton*>(QStringLiteral("makeCurrentButton"))->click();
  EXPECT_FALSE(panel.selectedVersionID());
  EXPECT_TRUE(database().fetchNoteVersions(m_home.weekly.id).at(1).isCurrent);
  ASSERT_TRUE(test::eventually([&] {
    return panel.mode().version()->id == first.id && panel.mode().version()->isCurrent;
  }));
  EXPECT_FALSE(showsText(panel, QStringLiteral("正在查看历史版本")));
  EXPECT_FALSE(model().errorMessage());
  panel.findChild<QPushButton*>(QStringLiteral("copyNotesButton"))->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), first.body);

  // A new version arriving while an older one is on screen brings back the current one.
  panel.selectVersion(second.id);
  ASSERT_FALSE(panel.mode().version()->isCurrent);
  const NoteVersionRecord third = database().saveNoteVersion(
      {.meetingID = m_home.weekly.id,
       .source = NoteSource::correction,
       .jobID = std::nullopt,
       .basedOnVersionID = first.id,
       .form = NoteForm::synthesis,
       .detailLevel = DetailLevel::balanced,
       .modelName = QStringLiteral("test-model"),
       .body = QStringLiteral("## 第三版"),
       .promptTemplateName = std::nullopt},
      now().addSecs(1));
  ASSERT_TRUE(test::eventually([&] { return panel.mode().version()->id == third.id; }));
  EXPECT_FALSE(panel.selectedVersionID());
}

TEST_F(NotesPanelTest, GenerateQueuesANotesJobWithTheChosenTemplateAndLanguage) {
  test::answerEveryRunner(m_server);
  const PromptTemplateRecord plain = database().createPromptTemplate(
      PromptKind::notes, QStringLiteral("周会模板"), PromptMode::append,
      QStringLiteral("只写结论和待办"), now());
  const PromptTemplateRecord strict = database().createPromptTemplate(
      PromptKind::notes, QStringLiteral("客户模板"), PromptMode::append,
      QStringLiteral("按客户关注点分节"), now().addSecs(1));
  database().setOutputLanguage(OutputLanguage::zhHans, now());

  NotesPanel panel(model(), snapshotOf(m_home.interview));
  showActive(panel);
  waitForNotes(panel, [](const MeetingNotes&) { return true; });
  ASSERT_EQ(panel.mode().kind(), ModeKind::notGenerated);
  panel.findChild<QPushButton*>(QStringLiteral("generateNotesButton"))->click();
  RegenerateSheet* sheet = panel.regenerateSheet();
  ASSERT_NE(sheet, nullptr);
  // It opens on the host's choices, the default service, the stored language and, with no
  // template marked default, the built-in one.
  EXPECT_EQ(sheet->form(), NoteForm::synthesis);
  EXPECT_EQ(sheet->detail(), DetailLevel::balanced);
  EXPECT_EQ(sheet->configID(), model().defaultLLMConfigID());
  EXPECT_EQ(sheet->outputLanguage(), OutputLanguage::zhHans);
  EXPECT_FALSE(sheet->templateID());
  test::saveShot(*sheet, QStringLiteral("notes-regenerate-sheet"));

  auto* templates = sheet->findChild<QComboBox*>(QStringLiteral("regenerateTemplate"));
  ASSERT_EQ(templates->count(), 3);
  EXPECT_EQ(templates->itemText(0), QStringLiteral("默认（内置）"));
  templates->setCurrentIndex(templates->findText(strict.name));
  auto* language = sheet->findChild<QComboBox*>(QStringLiteral("regenerateLanguage"));
  language->setCurrentIndex(language->findText(QStringLiteral("英文")));
  // The detail level is the application's one segmented control, not a row of loose buttons.
  auto* detailed = sheet->findChild<QPushButton*>(QStringLiteral("regenerateDetail-detailed"));
  EXPECT_NE(qobject_cast<SegmentedPicker*>(detailed->parentWidget()), nullptr);
  detailed->click();
  // Return is the sheet's default action.
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_TRUE(test::eventually([&] { return !panel.regenerateSheet(); }));

  ASSERT_TRUE(test::eventually(
      [&] { return database().fetchLatestBriefingJob(m_home.interview.id).has_value(); }, 20s));
  const BriefingJobState job = database().fetchLatestBriefingJob(m_home.interview.id)->state;
  EXPECT_EQ(job.options.detail, DetailLevel::detailed);
  EXPECT_EQ(job.options.outputLanguage, OutputLanguage::english);
  // The sheet's choices go to this run only: the settings stay as they were.
  EXPECT_EQ(database().outputLanguage(), OutputLanguage::zhHans);
  for (const PromptTemplateRecord& stored : database().fetchPromptTemplates(PromptKind::notes))
    EXPECT_FALSE(stored.isDefault) << stored.name.toStdString();
  ASSERT_TRUE(job.options.prompt);
  EXPECT_EQ(job.options.prompt->name, strict.name);
  ASSERT_TRUE(m_server.waitForRequests(1, 20s));
  EXPECT_TRUE(m_server.requests().at(0).chatText().contains(strict.text));
  EXPECT_FALSE(m_server.requests().at(0).chatText().contains(plain.text));
  // The run ends in a version the panel shows.
  EXPECT_TRUE(test::eventually([&] { return panel.mode().kind() == ModeKind::ready; }, 30s));
  EXPECT_FALSE(model().errorMessage());

  // A new presentation starts over: the template marked default now, not the last choice.
  database().setDefaultPromptTemplate(PromptKind::notes, plain.id, now());
  panel.findChild<QPushButton*>(QStringLiteral("regenerateNotesButton"))->click();
  ASSERT_NE(panel.regenerateSheet(), nullptr);
  EXPECT_EQ(panel.regenerateSheet()->templateID(), plain.id);
  EXPECT_EQ(panel.regenerateSheet()->detail(), DetailLevel::detailed);  // the current version's
  EXPECT_EQ(panel.regenerateSheet()->outputLanguage(), OutputLanguage::zhHans);
  QTest::keyClick(panel.regenerateSheet(), Qt::Key_Escape);
  EXPECT_TRUE(test::eventually([&] { return !panel.regenerateSheet(); }));
}

// The switch shows the snapshot's flag: a click stores the change, and the switch moves
// with the next snapshot. It is off while the meeting records.
TEST_F(NotesPanelTest, TheLibrarySwitchFollowsTheSnapshot) {
  MeetingSnapshot recording = snapshotOf(m_home.weekly);
  recording.meeting.status = MeetingStatus::recording;
  NotesPanel panel(model(), recording);
  showActive(panel);
  waitForNotes(panel, [](const MeetingNotes& n) { return !n.versions.isEmpty(); });
  auto toggle = [&] { return panel.findChild<QCheckBox*>(QStringLiteral("useLibraryToggle")); };
  ASSERT_NE(toggle(), nullptr);
  EXPECT_FALSE(toggle()->isEnabled());

  const MeetingSnapshot finished = snapshotOf(m_home.weekly);
  const bool before = finished.meeting.useLibrary;
  panel.setSnapshot(finished);
  ASSERT_TRUE(toggle()->isEnabled());
  EXPECT_EQ(toggle()->isChecked(), before);
  toggle()->click();
  EXPECT_EQ(database().fetchMeeting(m_home.weekly.id)->useLibrary, !before);
  EXPECT_EQ(toggle()->isChecked(), before);  // until the snapshot says so
  panel.setSnapshot(snapshotOf(m_home.weekly));
  EXPECT_EQ(toggle()->isChecked(), !before);
}

// A run whose model reply stays open shows its own progress; "取消" stops it.
TEST_F(NotesPanelTest, ARunningGenerationShowsItsProgressAndIsCancelled) {
  m_server.answer([](const test::TestHttpServer::Request&) { return true; },
                  test::TestHttpServer::Reply::stream()
                      .delta(QStringLiteral("## 纪要\n\n- 交付计划"))
                      .holdOpen());
  loadMeetings();
  NotesPanel panel(model(), snapshotOf(m_home.interview));
  ASSERT_NO_FATAL_FAILURE(generateThroughTheSheet(panel));

  ASSERT_TRUE(test::eventually(
      [&] {
        const NotesPanelMode mode = panel.mode();
        return mode.kind() == ModeKind::generating && mode.progress() &&
               mode.progress()->receivedChars > 0;
      },
      20s));
  const BriefingProgress progress = *panel.mode().progress();
  EXPECT_EQ(progress.meetingID, m_home.interview.id);
  // A run of one part has no parts bar.
  EXPECT_EQ(progress.totalParts, 1);
  EXPECT_FALSE(panel.findChild<QProgressBar*>(QStringLiteral("notesPartsBar"))->isVisibleTo(&panel));
  EXPECT_TRUE(test::eventually([&] {
    return showsText(panel, model().briefingProgress()->stepText) &&
           showsText(panel, QStringLiteral("本步已生成 %1 字")
                                .arg(model().briefingProgress()->receivedChars));
  }));
  test::saveShot(panel, QStringLiteral("notes-generating"));
  test::expectOneSpinner(panel);

  panel.findChild<QPushButton*>(QStringLiteral("cancelNotesButton"))->click();
  ASSERT_TRUE(test::eventually([&] { return panel.mode().kind() == ModeKind::stopped; }, 20s));
  EXPECT_EQ(database().fetchLatestBriefingJob(m_home.interview.id)->state.status,
            BriefingJobStatus::cancelled);
  EXPECT_TRUE(visibleButtons(panel).contains(QStringLiteral("继续生成")));

  // "继续生成" takes the stopped job up again.
  const int asked = m_server.requests().size();
  panel.findChild<QPushButton*>(QStringLiteral("resumeNotesButton"))->click();
  ASSERT_TRUE(test::eventually([&] { return panel.mode().kind() == ModeKind::generating; }, 20s));
  ASSERT_TRUE(m_server.waitForRequests(asked + 1, 20s));
  EXPECT_FALSE(model().errorMessage());
  panel.findChild<QPushButton*>(QStringLiteral("cancelNotesButton"))->click();
  EXPECT_TRUE(test::eventually([&] { return panel.mode().kind() == ModeKind::stopped; }, 20s));
}

// A meeting too long for one reply of a model with a low output limit is written in three
// parts: once the first is in, the bar stands at 1 of 3, and a reply that has sent a single
// character so far is counted.
TEST_F(NotesPanelTest, AMultiPartRunShowsItsPartsBar) {
  (void)database().saveProviderConfig(
      std::nullopt, OpenAIChatLLM::descriptor(), std::nullopt, QStringLiteral("输出有限的模型"),
      {{QStringLiteral("endpoint"), m_server.url().toString()},
       {QStringLiteral("model"), test::chainModelName()},
       {QStringLiteral("thinkingStyle"), QStringLiteral("enable_thinking")},
       {QStringLiteral("maxTokensParam"), QStringLiteral("max_tokens")},
       {QStringLiteral("maxOutputTokens"), QString::number(test::partCeiling)},
       {QStringLiteral("apiKey"), QStringLiteral("sk-views-test")}},
      true, *m_credentials, now());
  model().refreshProviderConfigs();
  const QString meetingID = test::storeThreeTopicMeeting(database());
  m_server.enqueue(test::streamedReply(test::engineReply("part-1-reply.txt")));
  m_server.enqueue(test::TestHttpServer::Reply::stream().delta(QStringLiteral("#")).holdOpen());
  loadMeetings();
  NotesPanel panel(model(), *database().fetchMeetingSnapshot(meetingID));
  ASSERT_NO_FATAL_FAILURE(generateThroughTheSheet(panel));

  ASSERT_TRUE(test::eventually(
      [&] {
        const std::optional<BriefingProgress> progress = panel.mode().progress();
        return progress && progress->completedParts == 1 && progress->receivedChars == 1;
      },
      20s));
  EXPECT_EQ(panel.mode().progress()->totalParts, 3);
  auto* bar = panel.findChild<QProgressBar*>(QStringLiteral("notesPartsBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(test::eventually([&] {
    return bar->isVisibleTo(&panel) && bar->minimum() == 0 && bar->maximum() == 3 &&
           bar->value() == 1;
  })) << bar->isVisibleTo(&panel) << " " << bar->minimum() << ".." << bar->maximum() << " at "
      << bar->value();
  EXPECT_TRUE(showsText(panel, QStringLiteral("本步已生成 1 字")))
      << visibleTexts(panel).join(u'|').toStdString();
  test::saveShot(panel, QStringLiteral("notes-generating-parts"));
  // What is left of the run shows beside what is done, in both appearances.
  test::inBothAppearances([&] {
    const QImage image = panel.grab().toImage();
    const QRect place(bar->mapTo(&panel, QPoint(0, 0)), bar->size());
    test::expectFlatBarShowing(1.0 / 3, image, place, image.pixelColor(place.center().x(), place.top() - 2));
  });
  // The row's spinner goes on turning above the bar of parts.
  const QList<const QWidget*> indicators = test::shownProgressIndicators(panel);
  ASSERT_EQ(indicators.size(), 2);
  EXPECT_TRUE(indicators.contains(bar));
  EXPECT_TRUE(indicators.contains(panel.findChild<BusyIndicator*>(QStringLiteral("notesSpinner"))));

  panel.findChild<QPushButton*>(QStringLiteral("cancelNotesButton"))->click();
  EXPECT_TRUE(test::eventually([&] { return panel.mode().kind() == ModeKind::stopped; }, 20s));
}

// The notes' scroll bar shows only when the text is longer than the panel: a short version
// has none, a long one gets it.
TEST_F(NotesPanelTest, TheNotesScrollBarShowsOnlyWhenThereIsMoreToSee) {
  QString longBody = QStringLiteral("## 很长的一版\n\n");
  for (int line = 1; line <= 80; ++line)
    longBody += QStringLiteral("- 第 %1 条结论\n").arg(line);
  const struct {
    const char* name;
    QString body;
    bool scrolls;
  } cases[] = {{"short", QStringLiteral("## 短的一版\n\n- 只有结论"), false},
               {"long", longBody, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeCorrection(c.body, now().addSecs(c.scrolls ? 2 : 1));
    NotesPanel panel(model(), snapshotOf(m_home.weekly));
    panel.resize(640, 420);
    panel.show();
    waitForNotes(panel, [&c](const MeetingNotes& n) {
      return !n.versions.isEmpty() && n.versions.first().body == c.body;
    });
    QApplication::processEvents();
    auto* scroll = panel.findChild<QAbstractScrollArea*>(QStringLiteral("notesScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(test::eventually(
        [&] { return scroll->verticalScrollBar()->isVisible() == c.scrolls; }));
  }
}

// The text a block of the notes shows, its parts joined.
QString shownBlockText(QWidget* block) {
  QList<QWidget*> parts = block->findChildren<QWidget*>(QStringLiteral("textPart"));
  if (parts.isEmpty())
    parts = {block};
  QString text;
  for (QWidget* part : parts) {
    if (auto* label = qobject_cast<QLabel*>(part))
      text += test::shownText(*label);
    else if (auto* wrapping = qobject_cast<WrappingText*>(part))
      text += wrapping->toPlainText();
  }
  return text;
}

// The panel's notes once they show `body` whole; none when they did not within `limit`.
MeetingMarkdownView* wholeNotes(const NotesPanel& panel, const QString& body, std::chrono::seconds limit) {
  MeetingMarkdownView* view = nullptr;
  const bool whole = test::eventually(
      [&] {
        view = panel.findChild<MeetingMarkdownView*>();
        return view && view->text() == body && view->isComplete();
      },
      limit);
  return whole ? view : nullptr;
}

// Counts the ticks of a timer of 1 ms while the panel shows `body` and it is not whole yet.
struct TicksWhileBuilding {
  TicksWhileBuilding(const NotesPanel& panel, const QString& body) {
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [this, &panel, &body] {
      const auto* view = panel.findChild<MeetingMarkdownView*>();
      if (view && view->text() == body && !view->isComplete())
        ++ticks;
    });
    ticker.start();
  }
  int ticks = 0;
  QTimer ticker;
};

// A note far longer than a screen is built a part at a time: the window goes on handling its
// events (a timer fires) while the note is being built, and in the end every character of it
// is shown and "复制" takes it all.
TEST_F(NotesPanelTest, AHugeNoteIsShownWithoutStoppingTheWindow) {
  QString words;
  while (words.size() < 40'000)
    words += QStringLiteral("plain words ");
  words.chop(1);
  const QString run(40'000, u'=');
  const QString body = QStringLiteral("## 很长的一版\n\n") + words + QStringLiteral("\n\n") + run;
  storeCorrection(body, now().addSecs(1));
  NotesPanel panel(model(), snapshotOf(m_home.weekly));
  const TicksWhileBuilding building(panel, body);
  panel.resize(640, 420);
  panel.show();
  waitForNotes(panel, [&body](const MeetingNotes& n) {
    return !n.versions.isEmpty() && n.versions.first().body == body;
  });
  MeetingMarkdownView* view = wholeNotes(panel, body, std::chrono::seconds(60));
  ASSERT_NE(view, nullptr);
  EXPECT_GT(building.ticks, 0) << "the note was built in one go";

  const QList<QWidget*> blocks = view->blockViews();
  ASSERT_EQ(blocks.size(), 3);
  EXPECT_EQ(shownBlockText(blocks[1]), words);
  EXPECT_EQ(shownBlockText(blocks[2]), run);
  panel.findChild<QPushButton*>(QStringLiteral("copyNotesButton"))->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), body);
}

// A long note of ordinary Markdown opens in the panel a turn at a time: the window goes on
// handling its events (a timer fires) while it is measured, the top of the note is on screen
// from the first, only the blocks in sight and about to be have views, and "复制" takes the
// whole note.
TEST_F(NotesPanelTest, ALongNoteOfOrdinaryMarkdownOpensInTurns) {
  const QString body = test::ordinaryNote(300'000, test::Diagrams::none);
  storeCorrection(body, now().addSecs(1));
  NotesPanel panel(model(), snapshotOf(m_home.weekly));
  const TicksWhileBuilding building(panel, body);
  panel.resize(640, 420);
  panel.show();
  MeetingMarkdownView* view = nullptr;
  ASSERT_TRUE(test::eventually(
      [&] {
        view = panel.findChild<MeetingMarkdownView*>();
        return view && view->text() == body && view->blockView(0) &&
               !view->blockView(0)->visibleRegion().isEmpty();
      },
      std::chrono::seconds(60)));
  EXPECT_FALSE(view->isComplete());
  ASSERT_TRUE(test::eventually([&] { return view->isComplete(); }, std::chrono::seconds(60)));
  EXPECT_GT(building.ticks, 0) << "the note was built in one go";
  EXPECT_LT(view->blockViews().size(), view->blockCount() / 10);
  auto* scroll = panel.findChild<QAbstractScrollArea*>(QStringLiteral("notesScroll"));
  ASSERT_EQ(scroll, view);
  // The scroll bar reaches the end of the note, and no further.
  const qsizetype last = view->blockCount() - 1;
  EXPECT_TRUE(test::eventually([&] {
    return scroll->verticalScrollBar()->maximum() + scroll->viewport()->height() ==
           view->blockTop(last) + view->blockHeight(last);
  }));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
  panel.findChild<QPushButton*>(QStringLiteral("copyNotesButton"))->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), body);
  scroll->verticalScrollBar()->setValue(view->blockTop(view->blockCount() / 2));
  test::saveShot(panel, QStringLiteral("notes-long-note"));
}

// A note taller than a widget can be (16,777,215 px) scrolls to its last line: the scroll bar
// reaches the last block, and the block is shown there, at the bottom of the notes.
TEST_F(NotesPanelTest, ANoteTallerThanAWidgetCanBeScrollsToItsLastBlock) {
  // Code of short lines: tall blocks of little text, each measured at once.
  const QString code = QStringLiteral("```\n") + QStringLiteral("ab\n").repeated(2'000) + QStringLiteral("```\n\n");
  const QString body = code.repeated(600) + QStringLiteral("## 结尾\n\n最后一段。");
  storeCorrection(body, now().addSecs(1));
  NotesPanel panel(model(), snapshotOf(m_home.weekly));
  panel.resize(640, 420);
  panel.show();
  MeetingMarkdownView* view = wholeNotes(panel, body, std::chrono::seconds(120));
  ASSERT_NE(view, nullptr);
  const qsizetype last = view->blockCount() - 1;
  ASSERT_GT(view->blockTop(last), QWIDGETSIZE_MAX);
  auto* scroll = panel.findChild<QAbstractScrollArea*>(QStringLiteral("notesScroll"));
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  bar->setValue(bar->maximum());
  QWidget* shown = nullptr;
  EXPECT_TRUE(test::eventually([&] {
    shown = view->blockView(last);
    return shown && !shown->visibleRegion().isEmpty();
  })) << "the last block is out of reach";
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shownBlockText(shown), QStringLiteral("最后一段。"));
  EXPECT_EQ(shown->mapTo(scroll->viewport(), QPoint(0, shown->height())).y(), scroll->viewport()->height());
}

} // namespace
} // namespace tov
