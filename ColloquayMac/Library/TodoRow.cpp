#include "ColloquayMac/Library/TodoRow.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Library/SourceMeetingLabel.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/DisclosureButton.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tov {

// A failure is reported through the model and not returned, so a caller has to redraw the stored
// state to undo a tick that was not saved.
void storeTodoDone(AppModel& model, const QString& todoID, bool done) {
  try {
    model.environment().engine->database()->setTodoDone(todoID, done,
                                                       QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    model.setErrorMessage(localized("保存失败"));
  }
}

// The editor state is shared, so a draft can outlive the row as long as the caller also holds the
// pointer.
TodoRow::TodoRow(AppModel& model, std::shared_ptr<TodoEditorState> editor,
                 std::function<void()> collapse, QWidget* parent)
    : QWidget(parent), m_model(model), m_editor(std::move(editor)),
      m_collapse(std::move(collapse)) {
  setObjectName(QStringLiteral("todoRow"));
  setAutoFillBackground(true);
  // The tick in the summary's row, level with its line; the editor under the summary.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 4, 6, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  // Column 1 takes the spare width; column 0 stays as wide as the tick.
  grid->setColumnStretch(1, 1);
  m_done = new QCheckBox;
  m_done->setObjectName(QStringLiteral("doneCheck"));
  grid->addWidget(m_done, 0, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  grid->addLayout(column, 1, 1);

  auto* summary = new QHBoxLayout;
  summary->setSpacing(6);
  // Open while the row is: a click closes it.
  auto* arrow = new DisclosureButton;
  arrow->setObjectName(QStringLiteral("disclosure"));
  arrow->setChecked(true);
  m_task = plainLabel();
  m_task->setObjectName(QStringLiteral("taskLabel"));
  m_task->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::callout));
  m_owner = makeSecondaryLabel(QString());
  m_due = makeSecondaryLabel(QString());
  // Starts without a meeting and is therefore hidden; showSummary sets the source at the end of
  // the constructor.
  m_source = new SourceMeetingLabel(m_model, std::nullopt, QString());
  summary->addWidget(arrow);
  summary->addWidget(m_task, 1);
  summary->addWidget(m_owner);
  summary->addWidget(m_due);
  summary->addWidget(m_source);
  grid->addLayout(summary, 0, 1);

  // Adds the field as it makes it, so the order of the calls below is the order on screen.
  const auto line = [column](const char* title, const char* name) {
    auto* field =
        new LabeledTextField(localized(title), std::nullopt, LabeledTextField::Axis::horizontal);
    field->setObjectName(QString::fromLatin1(name));
    column->addWidget(field);
    return field;
  };
  m_taskField = line("事项", "taskField");
  m_ownerField = line("负责人", "ownerField");
  m_dueField = line("截止时间", "dueField");
  QLabel* steps = makeSecondaryLabel(localized("拆分步骤"));
  steps->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  column->addWidget(steps);
  m_steps = new QVBoxLayout;
  m_steps->setSpacing(4);
  column->addLayout(m_steps);
  auto* buttons = new QHBoxLayout;
  auto* addStep = new QPushButton(localized("添加步骤"));
  addStep->setObjectName(QStringLiteral("addStepButton"));
  QPushButton* remove = makeDestructiveButton(localized("删除待办"));
  remove->setObjectName(QStringLiteral("deleteButton"));
  m_save = new QPushButton(localized("保存"));
  m_save->setObjectName(QStringLiteral("saveButton"));
  buttons->addWidget(addStep);
  buttons->addStretch();
  buttons->addWidget(remove);
  buttons->addWidget(m_save);
  column->addLayout(buttons);

  // clicked is emitted for a user's click but not for setChecked, so redrawing the box in
  // showSummary cannot start another write.
  connect(m_done, &QCheckBox::clicked, this, [this](bool done) {
    storeTodoDone(m_model, m_editor->todo.id, done);
    showSummary();  // the stored state until the stream says otherwise
  });
  connect(arrow, &DisclosureButton::clicked, this, [this] {
    if (m_collapse)
      m_collapse();
  });
  // Typing reaches only the draft and the save button. The fields are not redrawn, as they already
  // show the text.
  const auto edit = [this](LabeledTextField* field, QString TodoRecord::*member) {
    connect(field, &LabeledTextField::textEdited, this, [this, member](const QString& text) {
      m_editor->draft.*member = text;
      refreshSave();
    });
  };
  edit(m_taskField, &TodoRecord::task);
  edit(m_ownerField, &TodoRecord::ownerText);
  edit(m_dueField, &TodoRecord::dueText);
  connect(addStep, &QPushButton::clicked, this, [this] {
    // The empty step exists only in the draft until save().
    m_editor->draft.subtasks.append(TodoSubtask{QString(), false});
    rebuildSteps();
  });
  connect(remove, &QPushButton::clicked, this, [this] { confirmDelete(); });
  connect(m_save, &QPushButton::clicked, this, [this] { save(); });
  showSummary();
  showEditor();
}

TodoRow::~TodoRow() = default;

// Whether the editor is clean has to be read before follow(), which may change the answer. A clean
// editor is refilled from the new record. A dirty one keeps its fields as typed, and only the save
// button is checked again, because the stored record has changed.
void TodoRow::setTodo(const TodoRecord& todo) {
  const bool clean = !m_editor->isDirty();
  m_editor->follow(todo);
  showSummary();
  if (clean)
    showEditor();
  else
    refreshSave();
}

void TodoRow::showSummary() {
  const TodoRecord& todo = m_editor->todo;
  {
    const QSignalBlocker blocker(m_done);
    m_done->setChecked(todo.status == TodoStatus::done);
  }
  m_task->setText(todo.task);
  // Starts from the label's own font and changes only the strike-out, so the style set in the
  // constructor is kept.
  QFont font = m_task->font();
  font.setStrikeOut(todo.status == TodoStatus::done);
  m_task->setFont(font);
  // An empty owner or due text shows a label with a dash instead of a blank.
  m_owner->setText(todo.ownerText.isEmpty() ? localized("负责人 —") : todo.ownerText);
  m_due->setText(todo.dueText.isEmpty() ? localized("截止 —") : todo.dueText);
  m_source->setSource(todo.sourceMeetingID, todo.sourceTimeText);
}

// Needs no refreshSave of its own, because rebuildSteps ends with one.
void TodoRow::showEditor() {
  m_taskField->setText(m_editor->draft.task);
  m_ownerField->setText(m_editor->draft.ownerText);
  m_dueField->setText(m_editor->draft.dueText);
  rebuildSteps();
}

// Builds one line per step, in draft order, and setSubtaskDone relies on that match of position
// and index. The handlers capture the index, which holds only until a step is removed. With steps
// a, b, c, removing index 0 makes b index 0 and c index 1, so old handlers would reach the wrong
// step.
void TodoRow::rebuildSteps() {
  clearLayout(m_steps);
  for (qsizetype index = 0; index < m_editor->draft.subtasks.size(); ++index) {
    const TodoSubtask& step = m_editor->draft.subtasks[index];
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("stepLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto* done = new QCheckBox;
    done->setObjectName(QStringLiteral("stepDone"));
    done->setChecked(step.done);
    auto* text = new QLineEdit(step.text);
    text->setObjectName(QStringLiteral("stepText"));
    text->setPlaceholderText(localized("步骤"));
    auto* minus = new QToolButton;
    minus->setObjectName(QStringLiteral("removeStep"));
    minus->setIcon(Icons::icon(Icons::Symbol::removeItem, Icons::secondaryColor));
    minus->setAutoRaise(true);
    row->addWidget(done);
    row->addWidget(text, 1);
    row->addWidget(minus);
    m_steps->addWidget(line);
    connect(done, &QCheckBox::clicked, this, [this, index, done](bool on) {
      // The box shows the draft; a refused tick goes back.
      {
        // The click has already flipped the box, so it is first set back, and setSubtaskDone sets
        // it again once the write has succeeded. Ticking an open step gives on = true: the box
        // goes back to unticked, then to ticked after the write.
        const QSignalBlocker blocker(done);
        done->setChecked(!on);
      }
      setSubtaskDone(index, on);
    });
    connect(text, &QLineEdit::textEdited, this, [this, index](const QString& value) {
      // Does not rebuild the lines, which would replace the field being typed in.
      m_editor->draft.subtasks[index].text = value;
      refreshSave();
    });
    connect(minus, &QToolButton::clicked, this, [this, index] {
      m_editor->draft.subtasks.removeAt(index);
      rebuildSteps();
    });
  }
  refreshSave();
  // The number of lines may have changed, and with it the height the row needs.
  Q_EMIT resized();
}

void TodoRow::refreshSave() {
  m_save->setEnabled(m_editor->isDirty());
}

// markSaved runs only after the write has succeeded, so a failure leaves the draft unsaved and the
// button usable for another try.
void TodoRow::save() {
  const std::optional<TodoRecord> record = m_editor->recordToSave();
  if (!record) {
    m_model.setErrorMessage(localized("保存失败：事项不能为空"));
    return;
  }
  try {
    m_model.environment().engine->database()->updateTodo(*record, QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("保存失败"));
    return;
  }
  m_editor->markSaved(*record);
  showEditor();
}

// Writes one step's tick without waiting for save(). If the editor refuses the index, the user is
// asked to save the step changes first and nothing is written.
void TodoRow::setSubtaskDone(qsizetype index, bool done) {
  if (!m_editor->canStoreStepDone(index)) {
    m_model.setErrorMessage(localized("请先保存步骤的改动"));
    return;
  }
  try {
    m_model.environment().engine->database()->updateTodo(m_editor->stepDoneRecord(index, done),
                                                         QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("保存失败"));
    return;
  }
  // The draft takes the tick only after the write, so it does not claim a state that failed to be
  // stored.
  m_editor->markStepDone(index, done);
  // The layout holds one widget per step in draft order, so the index finds the line. Only its box
  // is changed; a rebuild would replace the text fields as well.
  const auto* line = m_steps->itemAt(static_cast<int>(index))->widget();
  if (auto* box = line->findChild<QCheckBox*>(QStringLiteral("stepDone"))) {
    const QSignalBlocker blocker(box);
    box->setChecked(done);
  }
  refreshSave();
}

void TodoRow::confirmDelete() {
  askToConfirm(this, QStringLiteral("deleteTodoConfirmation"), localized("删除这条待办？"), {},
               localized("删除"), [this, id = m_editor->todo.id] {
                 try {
                   m_model.environment().engine->database()->deleteTodo(
                       id, QDateTime::currentDateTimeUtc());
                 } catch (const std::exception&) {
                   m_model.setErrorMessage(localized("删除失败"));
                 }
               });
}

} // namespace tov
