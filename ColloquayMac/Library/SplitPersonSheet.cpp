/*
 * Collects ticks in three sets of keys and passes them, with the typed name, to one database call
 * that makes the new person. Each checkbox writes straight into its set, so split() reads the sets
 * and not the widgets. The meeting boxes are rebuilt when the model's meeting list changes and get
 * their ticks back from the set.
 */
#include "ColloquayMac/Library/SplitPersonSheet.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/SheetButtons.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tov {
namespace {

QCheckBox* toggle(const QString& label, const QString& key, QSet<QString>& set, QObject* context) {
  auto* box = new QCheckBox(verbatimTitle(label));
  box->setProperty("key", key);
  QObject::connect(box, &QCheckBox::toggled, context, [&set, key](bool on) {
    if (on)
      set.insert(key);
    else
      set.remove(key);
  });
  return box;
}

} // namespace

SplitPersonSheet::SplitPersonSheet(AppModel& model, PersonRecord person, QList<TodoRecord> todos,
                                   Split onSplit, QWidget* parent)
    : QDialog(parent), m_model(model), m_person(std::move(person)), m_todos(std::move(todos)),
      m_onSplit(std::move(onSplit)) {
  setObjectName(QStringLiteral("splitPersonSheet"));
  setWindowModality(Qt::WindowModal);
  setFixedSize(440, 480);
  auto* column = new QVBoxLayout(this);
  auto* name = new LabeledTextField(localized("新姓名"), localized("新人员的姓名"),
                                    LabeledTextField::Axis::horizontal);
  name->setObjectName(QStringLiteral("newNameField"));
  column->addWidget(name);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* sections = new QWidget;
  auto* list = new QVBoxLayout(sections);
  scroll->setWidget(sections);
  column->addWidget(scroll, 1);

  list->addWidget(makeSectionHeader(localized("归到新人员的别名")));
  for (const QString& alias : m_person.aliases) {
    QCheckBox* box = toggle(alias, alias, m_aliases, this);
    box->setObjectName(QStringLiteral("aliasToggle"));
    list->addWidget(box);
  }
  list->addWidget(makeSectionHeader(localized("归到新人员的会议")));
  m_meetingToggles = new QVBoxLayout;
  list->addLayout(m_meetingToggles);
  list->addWidget(makeSectionHeader(localized("归到新人员的待办")));
  for (const TodoRecord& todo : m_todos) {
    QCheckBox* box = toggle(todo.task, todo.id, m_todoIDs, this);
    box->setObjectName(QStringLiteral("todoToggle"));
    list->addWidget(box);
  }
  list->addStretch();

  m_split = SheetButtons::add(*this, *column, localized("拆分")).confirm;
  // Matches the empty name at the start. Typing blanks alone keeps the button off, while " A "
  // turns it on.
  m_split->setEnabled(false);

  connect(name, &LabeledTextField::textEdited, this, [this](const QString& text) {
    m_newName = text;
    m_split->setEnabled(!text::trimmedBlanks(text).isEmpty());
  });
  connect(m_split, &QPushButton::clicked, this, [this] { split(); });
  connect(&m_model, &AppModel::meetingsChanged, this, [this] { refreshMeetings(); });

  try {
    m_meetingIDs = m_model.environment().engine->database()->fetchPersonMeetingIDs(m_person.id);
  } catch (const std::exception&) {
    m_meetingIDs.clear();
  }
  refreshMeetings();
}

SplitPersonSheet::~SplitPersonSheet() = default;

// The ids are fixed, so a rebuild changes only labels. An id the model does not list is shown as
// the id itself.
void SplitPersonSheet::refreshMeetings() {
  clearLayout(m_meetingToggles);
  for (const QString& meetingID : m_meetingIDs) {
    QString label = meetingID;
    for (const MeetingRecord& meeting : m_model.meetings())
      if (meeting.id == meetingID) {
        label = meeting.title;
        break;
      }
    QCheckBox* box = toggle(label, meetingID, m_meetings, this);
    box->setObjectName(QStringLiteral("meetingToggle"));
    {
      // The set already holds this tick; the blocker keeps setChecked from writing it there again.
      const QSignalBlocker blocker(box);
      box->setChecked(m_meetings.contains(meetingID));
    }
    m_meetingToggles->addWidget(box);
  }
}

// A QSet has no defined order, so neither do these lists or the titles made from them. A throw
// returns before accept(), which keeps the sheet open with its ticks.
void SplitPersonSheet::split() {
  const QStringList aliases(m_aliases.begin(), m_aliases.end());
  const QStringList meetingIDs(m_meetings.begin(), m_meetings.end());
  const QStringList todoIDs(m_todoIDs.begin(), m_todoIDs.end());
  try {
    (void)m_model.environment().engine->database()->splitPerson(
        m_person.id, m_newName, aliases, meetingIDs, todoIDs, QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("拆分失败"));
    return;
  }
  // If m1 and m2 were moved and the model lists only m1, one title is reported.
  QStringList titles;
  for (const QString& meetingID : meetingIDs)
    for (const MeetingRecord& meeting : m_model.meetings())
      if (meeting.id == meetingID) {
        titles << meeting.title;
        break;
      }
  // Copied because accept() emits finished(), whose handlers may delete the sheet. No member is
  // touched after that call.
  const Split onSplit = m_onSplit;
  accept();
  if (onSplit)
    onSplit(titles);
}

} // namespace tov
