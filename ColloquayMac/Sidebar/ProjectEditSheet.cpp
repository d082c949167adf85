/*
 * Fills a small form from an optional project and writes what was typed to the database. Showing
 * the sheet loads the fields, a change of the name re-evaluates the confirm button, and a click on
 * it runs the save, which relies on that button's state as its check, writes, announces the
 * project and closes. Whether a project was given decides the title, the button's label, the
 * starting values and the store call.
 */
#include "ColloquayMac/Sidebar/ProjectEditSheet.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tov {

ProjectEditSheet::ProjectEditSheet(AppModel& model, std::optional<ProjectRecord> project,
                                   QWidget* parent)
    : QDialog(parent), m_model(model), m_project(std::move(project)), m_name(new QLineEdit(this)),
      m_note(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("projectEditSheet"));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(m_project ? localized("编辑项目") : localized("新建项目"));
  setFixedWidth(360);
  m_name->setObjectName(QStringLiteral("projectName"));
  m_note->setObjectName(QStringLiteral("projectNote"));
  // Tab moves on to the next control instead of typing a tab character into the note.
  m_note->setTabChangesFocus(true);
  // Two to four lines.
  const int line = m_note->fontMetrics().lineSpacing();
  // The frame at both edges and 8 pixels more: with a line spacing of 16 and a frame width of 1
  // this is 10, and the field is between 42 and 74 pixels high.
  const int frame = 2 * m_note->frameWidth() + 8;
  m_note->setMinimumHeight(2 * line + frame);
  m_note->setMaximumHeight(4 * line + frame);

  auto* form = new QFormLayout;
  form->addRow(localized("名称"), m_name);
  form->addRow(localized("备注（可选）"), m_note);
  auto* buttons = new QDialogButtonBox(this);
  m_cancel = buttons->addButton(localized("取消"), QDialogButtonBox::RejectRole);
  m_confirm = buttons->addButton(m_project ? localized("保存") : localized("创建"),
                                 QDialogButtonBox::AcceptRole);
  m_confirm->setObjectName(QStringLiteral("confirm"));
  m_confirm->setDefault(true);
  makeProminent(m_confirm);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_confirm, &QPushButton::clicked, this, &ProjectEditSheet::save);
  connect(m_name, &QLineEdit::textChanged, this, &ProjectEditSheet::updateConfirm);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // Needed for the first state: filling an empty name field with an empty name emits no
  // textChanged, so a new project's button would otherwise start enabled.
  updateConfirm();
}

ProjectEditSheet::~ProjectEditSheet() = default;

void ProjectEditSheet::showEvent(QShowEvent* event) {
  // Each opening starts from the stored values, never from abandoned edits; restoring the
  // minimised window shows the sheet spontaneously and keeps what was typed.
  if (!event->spontaneous()) {
    m_name->setText(m_project ? m_project->name : QString());
    m_note->setPlainText(m_project ? m_project->note : QString());
  }
  QDialog::showEvent(event);
}

void ProjectEditSheet::updateConfirm() {
  // Blanks only (full-width spaces too): a name of line breaks enables the button, and the
  // store refuses it.
  m_confirm->setEnabled(!text::trimmedBlanks(m_name->text()).isEmpty());
}

void ProjectEditSheet::save() {
  // Being public, this can be called without a click; the disabled button then stands for a blank
  // name, and nothing is written.
  if (!m_confirm->isEnabled())
    return;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const AppDatabase& database = *m_model.environment().engine->database();
  // Slots connected directly to saved run inside this block, before accept() closes the sheet.
  try {
    if (m_project) {
      database.updateProject(m_project->id, m_name->text(), m_note->toPlainText(), now);
      Q_EMIT saved(*m_project);
    } else {
      Q_EMIT saved(database.createProject(m_name->text(), m_note->toPlainText(), now));
    }
  } catch (const std::exception& error) {
    m_model.setErrorMessage(AppModel::projectErrorText(error));
    return;
  }
  accept();
}

} // namespace tov
