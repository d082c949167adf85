/*
 * Builds the form for one prompt template and keeps its widgets and the owner's draft in step. An
 * edit goes from a widget into the draft, and the draft's signals then bring the form up to date,
 * so captions, count, error and buttons are worked out in one place, from the draft. The draft is
 * held weakly, so the controls fall silent once it is gone. Save, make-default and delete are
 * passed to the owner's callbacks.
 */
#include "ColloquayMac/Settings/PromptTemplateEditor.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ReturnKey.h"
#include "ColloquayMac/Shell/ScrollingColumn.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "TovCore/LLM/PromptCustomization.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/PromptTemplateDraft.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {

namespace {

// Sets a fixed colour in the label's palette, which does not follow a switch between light and
// dark by itself; the editor refreshes on appearanceChanged to paint it again.
void paintCounter(QLabel& counter, bool over) {
  QPalette palette = counter.palette();
  palette.setColor(QPalette::WindowText,
                   ColloquayTheme::current(over ? ColloquayTheme::SystemColor::red
                                                : ColloquayTheme::SystemColor::secondaryLabel));
  counter.setPalette(palette);
}

} // namespace

PromptTemplateEditor::PromptTemplateEditor(PromptTemplateDraft& draft, bool isDefault,
                                           Actions actions, QWidget* parent)
    : QWidget(parent), m_draft(&draft), m_isDefault(isDefault), m_actions(std::move(actions)) {
  setObjectName(QStringLiteral("promptTemplateEditor"));
  // The commands stay in sight under a form that scrolls where the window is short.
  auto* commands = new QGroupBox(this);
  auto* footer = new QWidget(this);
  auto* footerColumn = new QVBoxLayout(footer);
  footerColumn->setContentsMargins(16, 12, 16, 16);
  footerColumn->addWidget(commands);
  const ScrollingColumn scrolling = ScrollingColumn::fillAbove(
      *this, *footer, ScrollingColumn::Footer::atBottom, {16, 16, 16, 0}, 6,
      ScrollingColumn::Background::parents);
  QVBoxLayout* column = scrolling.column;

  auto* identity = new QGroupBox(this);
  auto* form = new QFormLayout(identity);
  m_name = new QLineEdit(identity);
  m_name->setObjectName(QStringLiteral("templateName"));
  m_name->setPlaceholderText(localized("例如：周会、客户访谈"));
  form->addRow(localized("名称"), m_name);
  // The order of the segments is a contract: index 0 is append and index 1 is replace, both in the
  // handler that writes the draft and in refresh().
  m_mode = new SegmentedPicker({localized("补充要求"), localized("完全改写")}, identity);
  m_mode->setObjectName(QStringLiteral("modePicker"));
  form->addRow(localized("改法"), m_mode);
  column->addWidget(identity);
  m_modeFooter = makeSecondaryLabel(QString(), ColloquayTheme::TextStyle::footnote, this);
  m_modeFooter->setObjectName(QStringLiteral("modeFooter"));
  column->addWidget(m_modeFooter);
  column->addSpacing(12);

  m_textHeader = makeSectionHeader(QString(), this);
  m_textHeader->setObjectName(QStringLiteral("textHeader"));
  column->addWidget(m_textHeader);
  auto* textBox = new QGroupBox(this);
  auto* textColumn = new QVBoxLayout(textBox);
  m_text = new QPlainTextEdit(textBox);
  m_text->setObjectName(QStringLiteral("templateText"));
  // The least height of the text area; above it, the stretch factors here and on the box let the
  // text take up the spare height of the column.
  m_text->setMinimumHeight(180);
  // Framed as every text field: the box's own outline is too faint to show where to type.
  m_text->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::body));
  textColumn->addWidget(m_text, 1);
  auto* countRow = new QHBoxLayout;
  m_counter = new QLabel(textBox);
  m_counter->setObjectName(QStringLiteral("counter"));
  // The interface font's digits are all of one width, so the count does not jitter.
  m_counter->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  m_message = makeSecondaryLabel(QString(), ColloquayTheme::TextStyle::caption, textBox);
  m_message->setObjectName(QStringLiteral("validationMessage"));
  m_message->setWordWrap(false);
  m_restore = new QPushButton(localized("恢复默认文字"), textBox);
  m_restore->setObjectName(QStringLiteral("restoreDefaultText"));
  m_restore->setAutoDefault(false);
  countRow->addWidget(m_counter);
  countRow->addSpacing(8);
  countRow->addWidget(m_message);
  countRow->addStretch(1);
  countRow->addWidget(m_restore);
  textColumn->addLayout(countRow);
  column->addWidget(textBox, 1);
  column->addWidget(
      makeSecondaryLabel(localized("格式要求由 Colloquay 自动附加，保证纪要正常显示。"),
                ColloquayTheme::TextStyle::footnote, this));

  auto* commandRow = new QHBoxLayout(commands);
  m_delete = makeDestructiveButton(localized("删除…"), commands);
  m_delete->setObjectName(QStringLiteral("deleteTemplate"));
  m_setDefault = new QPushButton(localized("设为默认使用"), commands);
  m_setDefault->setObjectName(QStringLiteral("setDefaultTemplate"));
  m_save = new QPushButton(localized("保存"), commands);
  m_save->setObjectName(QStringLiteral("saveTemplate"));
  makeProminent(m_save);
  // In a dialog, push buttons are auto-default and could take Return for themselves, even the
  // delete button. With that off, Return reaches save() by the connections below.
  for (QPushButton* button : {m_delete, m_setDefault, m_save})
    button->setAutoDefault(false);
  commandRow->addWidget(m_delete);
  commandRow->addWidget(m_setDefault);
  commandRow->addStretch(1);
  commandRow->addWidget(m_save);

  // textEdited fires for typing only, not for the setText() in refresh(), so showing the draft's
  // name does not write it back.
  connect(m_name, &QLineEdit::textEdited, this, [this](const QString& name) {
    if (m_draft)
      m_draft->setName(name);
  });
  connect(m_mode, &SegmentedPicker::chosen, this, [this](int index) {
    if (m_draft)
      m_draft->setMode(index == 1 ? PromptMode::replace : PromptMode::append);
  });
  // QPlainTextEdit has no signal for user edits alone, so this also runs when showText() fills the
  // area. The comparison ends the round trip there: the draft already holds that text and is not
  // set again.
  connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
    if (m_draft && m_text->toPlainText() != m_draft->text())
      m_draft->setText(m_text->toPlainText());
  });
  connect(m_restore, &QPushButton::clicked, this, [this] {
    if (m_draft)
      m_draft->setPreviewLanguage(std::nullopt);
  });
  connect(m_delete, &QPushButton::clicked, this, [this] {
    if (m_actions.onDelete)
      m_actions.onDelete();
  });
  connect(m_setDefault, &QPushButton::clicked, this, [this] {
    if (m_actions.onSetDefault)
      m_actions.onSetDefault();
  });
  connect(m_save, &QPushButton::clicked, this, [this] { save(); });
  // Return saves, as the window's default action; the text area keeps it for new lines.
  connect(m_name, &QLineEdit::returnPressed, this, [this] { save(); });
  onReturnKey(*this, [this] { save(); });
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          [this] { refresh(); });
  // Comes last because it fills the form at once and so needs every widget above to exist.
  bind();
}

PromptTemplateEditor::~PromptTemplateEditor() = default;

// Drops the old draft's connections to this editor first, so that it can no longer drive the form,
// and so that passing the same draft again does not connect it twice. If the old draft is already
// destroyed, its connections went with it and the weak pointer is null.
void PromptTemplateEditor::setDraft(PromptTemplateDraft& draft) {
  if (m_draft)
    m_draft->disconnect(this);
  m_draft = &draft;
  bind();
}

PromptTemplateDraft* PromptTemplateEditor::draft() const {
  return m_draft.data();
}

void PromptTemplateEditor::setDefault(bool isDefault) {
  m_isDefault = isDefault;
  refresh();
}

QString PromptTemplateEditor::counterText(std::int64_t count) {
  return QStringLiteral("%1 / %2").arg(count).arg(PromptCustomization::maxChars);
}

// Expects m_draft to be set and not yet connected to this editor. A new text needs showText() as
// well as refresh(), since refresh() leaves the text area alone. Both run once at the end, as the
// draft's present state sends no signal.
void PromptTemplateEditor::bind() {
  connect(m_draft, &PromptTemplateDraft::nameChanged, this, [this] { refresh(); });
  connect(m_draft, &PromptTemplateDraft::modeChanged, this, [this] { refresh(); });
  connect(m_draft, &PromptTemplateDraft::textChanged, this, [this] {
    showText();
    refresh();
  });
  showText();
  refresh();
}

// Setting the whole text moves the cursor to the start and clears the undo history, so doing it on
// each keystroke would make typing impossible. While the user types, the draft has just received
// the same text, and the comparison skips the call.
void PromptTemplateEditor::showText() {
  // Only a change from elsewhere (the built-in text put in) replaces what the user types in.
  if (m_text->toPlainText() != m_draft->text())
    m_text->setPlainText(m_draft->text());
}

// Derives everything but the text area from the draft, and can be called at any time: an
// appearance change may arrive when the draft is already gone, and then nothing happens.
void PromptTemplateEditor::refresh() {
  if (!m_draft)
    return;
  const PromptTemplateDraft& draft = *m_draft;
  // Setting the name again would move the cursor to its end, in the middle of the user's typing,
  // so equal text is left as it is.
  if (m_name->text() != draft.name())
    m_name->setText(draft.name());
  const bool replacing = draft.mode() == PromptMode::replace;
  m_mode->setCurrentIndex(replacing ? 1 : 0);
  m_modeFooter->setText(replacing ? localized("整段改写写作要求；可以随时恢复默认文字。")
                                  : localized("在默认写作要求后面追加你的要求，最不容易出错。"));
  m_textHeader->setText(replacing ? localized("写作要求") : localized("补充的要求"));
  m_restore->setVisible(replacing);

  // Counts the trimmed text, so blanks around it do not use up the limit. With a limit of 8000, a
  // count of 8000 keeps the grey colour and 8001 turns red.
  const std::int64_t count = draft.trimmedTextLength();
  m_counter->setText(counterText(count));
  paintCounter(*m_counter, count > PromptCustomization::maxChars);
  const std::optional<PromptTemplateErrorCase> error = draft.validationError();
  // A fresh draft without name or text is not scolded for the missing name.
  const bool shown = error && (*error != PromptTemplateErrorCase::emptyName || !draft.text().isEmpty());
  // Hiding the message does not lift the error. With name and text both empty, no message shows
  // but saving stays disabled; once the text has one character, the missing name is reported.
  m_message->setText(shown ? PromptTemplateDraft::message(*error) : QString());
  m_message->setVisible(shown);

  // A draft without an id is not stored yet, so there is nothing to delete or make the default. A
  // stored template that is already the default shows only the delete button of the two.
  m_delete->setVisible(draft.id().has_value());
  m_setDefault->setVisible(draft.id().has_value() && !m_isDefault);
  m_save->setEnabled(!error);
}

// Return gets here without passing through the button, so the button's enabled state, set by
// refresh() from the validation error, is checked again.
void PromptTemplateEditor::save() {
  if (m_save->isEnabled() && m_actions.onSave)
    m_actions.onSave();
}

} // namespace tov
