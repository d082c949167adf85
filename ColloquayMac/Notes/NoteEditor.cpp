#include "ColloquayMac/Notes/NoteEditor.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/DestructiveChoice.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tov {

NoteEditor::NoteEditor(AppModel& model, NoteVersionRecord base, QWidget* parent)
    : QWidget(parent), m_model(model), m_base(std::move(base)) {
  setObjectName(QStringLiteral("noteEditor"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  m_edit = new QPlainTextEdit(this);
  m_edit->setObjectName(QStringLiteral("noteEditorText"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(ColloquayTheme::pointSize(ColloquayTheme::TextStyle::body));
  m_edit->setFont(mono);
  // A thin square border in the quaternary colour (a plain box frame draws in WindowText).
  m_edit->setFrameShape(QFrame::Box);
  m_edit->setFrameShadow(QFrame::Plain);
  m_edit->setLineWidth(1);
  m_edit->setPlainText(m_base.body);
  colourBorder();
  layout->addWidget(m_edit, 1);

  auto* row = new QHBoxLayout;
  auto* note = new QLabel(tr("保存后成为新版本，原版本保留"), this);
  note->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  note->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(note, 0, Qt::AlignVCenter);
  row->addStretch();
  auto* cancelButton = new QPushButton(tr("取消"), this);
  cancelButton->setObjectName(QStringLiteral("noteEditorCancel"));
  cancelButton->setAutoDefault(false);
  connect(cancelButton, &QPushButton::clicked, this, &NoteEditor::cancel);
  row->addWidget(cancelButton);
  m_save = new QPushButton(tr("保存为新版本"), this);
  m_save->setObjectName(QStringLiteral("noteEditorSave"));
  m_save->setAutoDefault(false);
  m_save->setEnabled(false);
  makeProminent(m_save);
  m_save->setToolTip(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText));
  connect(m_save, &QPushButton::clicked, this, &NoteEditor::save);
  row->addWidget(m_save);
  layout->addLayout(row);

  // Return stays a line break: no default button. A disabled save ignores its shortcut.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &NoteEditor::cancel);
  auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  saveKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(saveKey, &QShortcut::activated, this, [this] {
    if (m_save->isEnabled())
      save();
  });

  connect(m_edit, &QPlainTextEdit::textChanged, this,
          [this] { m_save->setEnabled(hasUnsavedText()); });

  // Another meeting or page in the sidebar would drop the text: ask first.
  m_model.setSelectionGuard(this, [this](const SidebarSelection& next) {
    if (!hasUnsavedText() || m_finished)
      return true;
    askBeforeDiscarding([model = &m_model, next] { model->setSidebarSelections(next); });
    return false;
  });
  m_edit->setFocus();
}

NoteEditor::~NoteEditor() { m_model.clearSelectionGuard(this); }

void NoteEditor::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange)
    colourBorder();
}

void NoteEditor::colourBorder() {
  QPalette colours = m_edit->palette();
  colours.setColor(QPalette::WindowText,
                   ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill));
  m_edit->setPalette(colours);
}

QMessageBox* NoteEditor::discardQuestion() const { return m_question; }

QString NoteEditor::text() const { return m_edit->toPlainText(); }

bool NoteEditor::hasUnsavedText() const { return text() != m_base.body; }

void NoteEditor::save() {
  if (m_finished || !hasUnsavedText())
    return;
  if (m_model.saveEditedNotes(m_base, text()))
    finish(true);
}

void NoteEditor::cancel() {
  if (m_finished)
    return;
  if (!hasUnsavedText()) {
    finish(false);
    return;
  }
  askBeforeDiscarding([] {});
}

void NoteEditor::askBeforeDiscarding(std::function<void()> discard) {
  if (m_question) {
    m_question->raise();
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Warning, tr("放弃未保存的修改？"), QString(),
                              QMessageBox::NoButton, this);
  setAlertText(*box, tr("纪要的修改还没有保存，离开后将丢失。"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // Dropping text is destructive: no Return for it; Esc keeps editing.
  QPushButton* drop = DestructiveChoice::add(*box, tr("放弃修改"), QStringLiteral("discardEditButton"),
                                             tr("继续编辑"), QStringLiteral("keepEditingButton"))
                          .action;
  connect(drop, &QPushButton::clicked, this, [this, discard = std::move(discard)] {
    finish(false);
    discard();
  });
  m_question = box;
  box->open();
}

void NoteEditor::finish(bool saved) {
  if (m_finished)
    return;
  m_finished = true;
  m_model.clearSelectionGuard(this);
  Q_EMIT closed(saved);
}

} // namespace tov
