/*
 * Edits one person through a PersonEditorState, which holds the stored record, the draft and the
 * alias text; the fields write into it on each edit. Newer data comes in through setPerson, which
 * lets the editor follow the record and then redraws only what changed. A save runs the other way:
 * the editor yields a record, the database stores it, markSaved hands it back to the editor, and
 * only then does the page hear of a new name. Meeting links join ids read from the database with
 * titles from the model's meeting list.
 */
#include "ColloquayMac/Library/PersonDetail.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AliasText.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/AliasField.h"
#include "ColloquayMac/Shell/AliasTags.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/ReturnKey.h"
#include "ColloquayMac/Shell/ScrollingColumn.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {

// The three calls at the end need the finished widgets: showEditor writes into the fields, while
// loadMeetingIDs and refreshTodos fill layouts created above.
PersonDetail::PersonDetail(AppModel& model, PersonRecord person, QList<TodoRecord> todos,
                           Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_model(model), m_editor(person), m_todos(std::move(todos)),
      m_callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("personDetail"));
  QVBoxLayout* column = ScrollingColumn::fill(*this, {20, 16, 20, 16}, 10).column;

  using Axis = LabeledTextField::Axis;
  m_name = addTextLine(*column, localized("姓名"), QStringLiteral("nameField"), Axis::horizontal);
  m_aliases = new AliasField;
  m_aliases->setObjectName(QStringLiteral("aliasField"));
  column->addWidget(m_aliases);
  m_recognisedTags = new AliasTags;
  m_recognised = new LabeledField(localized("已识别"), m_recognisedTags);
  m_recognised->setObjectName(QStringLiteral("recognisedAliases"));
  column->addWidget(m_recognised);
  m_role = addTextLine(*column, localized("角色"), QStringLiteral("roleField"), Axis::horizontal);
  m_organization = addTextLine(*column, localized("单位"), QStringLiteral("organizationField"),
                               Axis::horizontal);
  m_note = addTextLine(*column, localized("备注"), QStringLiteral("noteField"), Axis::vertical);

  auto* buttons = new QHBoxLayout;
  m_save = new QPushButton(localized("保存"));
  m_save->setObjectName(QStringLiteral("saveButton"));
  m_save->setDefault(true);
  auto* merge = new QPushButton(localized("合并…"));
  merge->setObjectName(QStringLiteral("mergeButton"));
  auto* split = new QPushButton(localized("拆分…"));
  split->setObjectName(QStringLiteral("splitButton"));
  QPushButton* remove = makeDestructiveButton(localized("删除"));
  remove->setObjectName(QStringLiteral("deleteButton"));
  // The style gives a button at least 80 pixels; beside the list in a small window the four
  // may shrink to their texts instead of pushing the detail past the window's edge.
  for (QPushButton* button : {m_save, merge, split, remove})
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
  buttons->addWidget(m_save);
  buttons->addStretch();
  buttons->addWidget(merge);
  buttons->addWidget(split);
  buttons->addWidget(remove);
  column->addLayout(buttons);

  column->addSpacing(8);
  column->addWidget(makeSectionHeader(localized("出现的会议")));
  m_meetingLinks = new QVBoxLayout;
  m_meetingLinks->setSpacing(2);
  column->addLayout(m_meetingLinks);
  column->addSpacing(8);
  column->addWidget(makeSectionHeader(localized("负责的待办")));
  m_todoLines = new QVBoxLayout;
  m_todoLines->setSpacing(2);
  column->addLayout(m_todoLines);
  column->addStretch();

  // Binds a field to one string of the draft through a pointer to member, so four fields share one
  // handler. The inner lambda copies the pointer, because the parameter is gone by the time text
  // is edited.
  const auto edit = [this](LabeledTextField* field, QString PersonRecord::*member) {
    connect(field, &LabeledTextField::textEdited, this, [this, member](const QString& text) {
      m_editor.draft.*member = text;
      refreshSaveAndTags();
    });
  };
  edit(m_name, &PersonRecord::name);
  edit(m_role, &PersonRecord::role);
  edit(m_organization, &PersonRecord::organization);
  edit(m_note, &PersonRecord::note);
  // The alias text is kept as typed; the names it yields are asked of the editor in
  // refreshSaveAndTags.
  connect(m_aliases, &AliasField::textEdited, this, [this](const QString& text) {
    m_editor.aliasText = text;
    refreshSaveAndTags();
  });
  connect(m_save, &QPushButton::clicked, this, [this] { save(); });
  // Outside a dialog the default button answers no key: Return saves from any field.
  onReturnKey(*this, [this] {
    // The key bypasses the button, so its enabled state has to be tested here.
    if (m_save->isEnabled())
      save();
  });
  connect(merge, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function throws, so each callback is tested first.
    if (m_callbacks.onMerge)
      m_callbacks.onMerge();
  });
  connect(split, &QPushButton::clicked, this, [this] {
    if (m_callbacks.onSplit)
      m_callbacks.onSplit();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    if (m_callbacks.onDelete)
      m_callbacks.onDelete();
  });
  // The ids stay as read and only titles can have changed, so the links are rebuilt without a
  // database read.
  connect(&m_model, &AppModel::meetingsChanged, this, [this] { refreshMeetings(); });

  showEditor();
  loadMeetingIDs();
  refreshTodos();
}

PersonDetail::~PersonDetail() = default;

// The editor's follow() decides what becomes of the draft; this method compares the state before
// and after it and rewrites the fields only if the draft or the alias text differs.
void PersonDetail::setPerson(const PersonRecord& person, QList<TodoRecord> todos) {
  // Must be read before follow(), which may replace the record it is compared with.
  const bool reread = person.updatedAt != m_editor.person.updatedAt;
  const PersonRecord before = m_editor.draft;
  const QString aliasBefore = m_editor.aliasText;
  m_editor.follow(person);
  if (m_editor.draft != before || m_editor.aliasText != aliasBefore)
    showEditor();
  else
    refreshSaveAndTags();
  if (todos != m_todos) {
    m_todos = std::move(todos);
    refreshTodos();
  }
  if (reread)
    loadMeetingIDs();
}

// The write comes before markSaved, so a failed one leaves the draft as it was and the save can be
// tried again. The former name is read first, because markSaved may replace the stored record.
void PersonDetail::save() {
  const QString formerName = m_editor.person.name;
  const std::optional<PersonRecord> updated = m_editor.recordToSave();
  if (!updated) {
    m_model.setErrorMessage(localized("姓名不能为空"));
    return;
  }
  try {
    m_model.environment().engine->database()->updatePerson(*updated,
                                                           QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("保存失败"));
    return;
  }
  m_editor.markSaved(*updated);
  // Shows the editor's state after the save rather than the text as typed.
  showEditor();
  // Renaming A to B calls back with A and the saved record named B. A save that changes only the
  // role finds equal names and calls nothing.
  if (updated->name != formerName && m_callbacks.onRenamed)
    m_callbacks.onRenamed(formerName, *updated);
}

// A failed read empties the list instead of keeping old ids. The links are rebuilt in both cases,
// so they match m_meetingIDs.
void PersonDetail::loadMeetingIDs() {
  try {
    m_meetingIDs =
        m_model.environment().engine->database()->fetchPersonMeetingIDs(m_editor.person.id);
  } catch (const std::exception&) {
    m_meetingIDs.clear();
  }
  refreshMeetings();
}

// The reverse of the textEdited handlers, for when the draft has changed other than by typing.
// Typing itself goes through refreshSaveAndTags alone.
void PersonDetail::showEditor() {
  m_name->setText(m_editor.draft.name);
  m_aliases->setText(m_editor.aliasText);
  m_role->setText(m_editor.draft.role);
  m_organization->setText(m_editor.draft.organization);
  m_note->setText(m_editor.draft.note);
  refreshSaveAndTags();
}

void PersonDetail::refreshSaveAndTags() {
  const QStringList recognised = m_editor.recognisedAliases();
  // Hides the label together with the tags, so no heading stands over an empty row.
  m_recognised->setVisible(!recognised.isEmpty());
  m_recognisedTags->setAliases(recognised);
  m_save->setEnabled(m_editor.canSave());
}

// Makes one link per id, in the order of m_meetingIDs. With ids m1 and m2 and only m1 in the
// model, the first link shows its title and the second the placeholder.
void PersonDetail::refreshMeetings() {
  clearLayout(m_meetingLinks);
  for (const QString& meetingID : m_meetingIDs) {
    QString title = localized("（已删除的会议）");
    for (const MeetingRecord& meeting : m_model.meetings())
      if (meeting.id == meetingID) {
        title = meeting.title;
        break;
      }
    QPushButton* link = makeLinkButton(verbatimTitle(title));
    link->setObjectName(QStringLiteral("meetingLink"));
    link->setProperty("meetingID", meetingID);
    // The id is captured as a copy, since the loop variable refers into m_meetingIDs, which a
    // later load replaces while links may still exist.
    connect(link, &QPushButton::clicked, this, [this, meetingID] {
      m_model.setSidebarSelections({SidebarItem::meeting(meetingID)});
    });
    m_meetingLinks->addWidget(link, 0, Qt::AlignLeft);
  }
}

void PersonDetail::refreshTodos() {
  clearLayout(m_todoLines);
  for (const TodoRecord& todo : m_todos) {
    QLabel* line = plainLabel(todo.task);
    line->setObjectName(QStringLiteral("ownedTodo"));
    m_todoLines->addWidget(line);
  }
}

} // namespace tov
