/*
 * Lets the user pick a second person and which of the two names to keep, then merges the two
 * records in the database. The picker sets m_otherID and the radio buttons set m_keepThis;
 * refresh() brings the visible parts in line with the picked person, and merge() reads both
 * values. The callback runs only after a successful merge and once the sheet has been accepted.
 */
#include "ColloquayMac/Library/MergePersonSheet.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/NamePicker.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/SheetButtons.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tov {

// A choice of a person's name that takes the width the sheet gives it and ends in "…" where
// the name is longer, with the whole name as its tooltip.
class NameChoice final : public QRadioButton {
public:
  // May run before the layout has given the button its width; the resizeEvent() that follows fits
  // the name again.
  void setName(const QString& name) {
    m_name = name;
    fit();
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QRadioButton::resizeEvent(event);
    fit();
  }

private:
  // Always cuts from the full m_name and not from the text shown, so a wider button gets the lost
  // letters back. Setting the text can't change the width in turn, because the sheet gives these
  // buttons an Ignored horizontal policy.
  void fit() {
    QStyleOptionButton option;
    initStyleOption(&option);
    // The width left for the text beside the radio indicator. It can be negative on a very narrow
    // button, so it is raised to 0 below.
    const int room = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this).width();
    const QString shown = fontMetrics().elidedText(m_name, Qt::ElideRight, std::max(room, 0));
    setText(verbatimTitle(shown));
    // An empty string removes the tooltip of an earlier, longer name.
    setToolTip(shown == m_name ? QString() : wholeTextToolTip(m_name));
  }

  QString m_name;
};

MergePersonSheet::MergePersonSheet(AppModel& model, PersonRecord person,
                                   QList<PersonRecord> candidates, Merged onMerged,
                                   QWidget* parent)
    : QDialog(parent), m_model(model), m_person(std::move(person)),
      m_candidates(std::move(candidates)), m_onMerged(std::move(onMerged)) {
  setObjectName(QStringLiteral("mergePersonSheet"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(400);
  auto* column = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  m_picker = new NamePicker;
  m_picker->setObjectName(QStringLiteral("mergeTarget"));
  // The prompt takes index 0 and has no id, so candidate i of m_candidates sits at index i + 1.
  m_picker->addItem(localized("请选择"));
  for (const PersonRecord& candidate : m_candidates)
    m_picker->addItem(candidate.name, candidate.id);
  form->addRow(localized("与谁合并"), m_picker);
  column->addLayout(form);

  // One container for the name choice and its explanation, so refresh() can show or hide them
  // together.
  m_keepChoice = new QWidget;
  auto* keep = new QVBoxLayout(m_keepChoice);
  keep->setContentsMargins(0, 0, 0, 0);
  auto* keepRow = new QFormLayout;
  auto* options = new QWidget;
  auto* optionColumn = new QVBoxLayout(options);
  optionColumn->setContentsMargins(0, 0, 0, 0);
  m_keepPerson = new NameChoice;
  m_keepPerson->setName(m_person.name);
  m_keepPerson->setObjectName(QStringLiteral("keepThis"));
  m_keepOther = new NameChoice;
  m_keepOther->setObjectName(QStringLiteral("keepOther"));
  // A long name is cut at the sheet's edge rather than widening it.
  for (QRadioButton* choice : {m_keepPerson, m_keepOther})
    choice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* group = new QButtonGroup(this);
  group->addButton(m_keepPerson);
  group->addButton(m_keepOther);
  m_keepPerson->setChecked(true);
  optionColumn->addWidget(m_keepPerson);
  optionColumn->addWidget(m_keepOther);
  keepRow->addRow(localized("保留的名字"), options);
  keep->addLayout(keepRow);
  QLabel* explanation = makeSecondaryLabel(
      localized("另一人的姓名和别名会成为别名；出现过的会议与负责的待办全部归到保留的这个人。"));
  explanation->setWordWrap(true);
  explanation->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  keep->addWidget(explanation);
  column->addWidget(m_keepChoice);

  m_merge = SheetButtons::add(*this, *column, localized("合并")).confirm;

  // Index 0 is the prompt and -1 means no entry, so both leave no person chosen. With two
  // candidates, index 2 gives the id of the second.
  connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
    m_otherID = index > 0 ? std::optional<QString>(m_picker->itemData(index).toString())
                          : std::nullopt;
    refresh();
  });
  // Listening to one button is enough: the group is exclusive, so checking the other one toggles
  // this one off. The initial setChecked(true) came before this connection and doesn't reach
  // m_keepThis.
  connect(m_keepPerson, &QRadioButton::toggled, this, [this](bool on) { m_keepThis = on; });
  connect(m_merge, &QPushButton::clicked, this, [this] { merge(); });
  refresh();
}

MergePersonSheet::~MergePersonSheet() = default;

// Looks the id up among the candidates; none while the prompt is selected.
std::optional<PersonRecord> MergePersonSheet::chosen() const {
  if (!m_otherID)
    return std::nullopt;
  for (const PersonRecord& candidate : m_candidates)
    if (candidate.id == *m_otherID)
      return candidate;
  return std::nullopt;
}

void MergePersonSheet::refresh() {
  const std::optional<PersonRecord> other = chosen();
  m_keepChoice->setVisible(other.has_value());
  if (other)
    m_keepOther->setName(other->name);
  m_merge->setEnabled(m_otherID.has_value());
  // The width is fixed, so only the height follows the choice appearing or disappearing.
  adjustSize();
}

void MergePersonSheet::merge() {
  const std::optional<PersonRecord> other = chosen();
  if (!other)
    return;
  const PersonRecord& kept = m_keepThis ? m_person : *other;
  // A copy, unlike `kept`, because it is still needed after accept(), when the sheet's members may
  // be gone.
  const PersonRecord absorbed = m_keepThis ? *other : m_person;
  PersonRecord stored;
  // On failure the sheet stays open with its choices intact, and the callback isn't run.
  try {
    stored = m_model.environment().engine->database()->mergePerson(
        kept.id, absorbed.id, QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("合并失败"));
    return;
  }
  // Copied to a local for the same reason: from accept() on, no member is touched, so a handler
  // that destroys the sheet does no harm here.
  const Merged onMerged = m_onMerged;
  accept();
  if (onMerged)
    onMerged(stored, absorbed);
}

} // namespace tov
