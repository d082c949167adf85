/*
 * Shows one person candidate either as text or as editable fields, and turns the user's choice
 * into a store write. Edits go into a draft beside the untouched extraction, with the aliases held
 * as raw text until they are needed as a list. Each change of mode, matches or appearance rebuilds
 * the child widgets from that state, so the widgets themselves hold nothing that must survive.
 * Keep, merge and ignore run through runReviewDecision() and leave the card standing; the tab
 * drops it once the candidate is no longer listed.
 */
#include "ColloquayMac/Knowledge/PersonCandidateCard.h"

#include "ColloquayMac/Knowledge/KnowledgeColors.h"
#include "ColloquayMac/Knowledge/ReviewDecision.h"
#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AliasText.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/AliasField.h"
#include "ColloquayMac/Shell/AliasTags.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Values/MeetingSediment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tov {
namespace {

// A caption in the secondary colour, or in `color` when one is given.
QLabel* cardCaption(const QString& text, std::optional<QColor> color = std::nullopt) {
  QLabel* label = makeSecondaryLabel(text);
  label->setWordWrap(true);
  label->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  // The colour is written into the label's own palette, and the role is then set to the same
  // entry, so that this entry is the one that paints the text.
  if (color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, *color);
    label->setPalette(palette);
    label->setForegroundRole(QPalette::WindowText);
  }
  return label;
}

} // namespace

PersonCandidateCard::PersonCandidateCard(AppModel& model, SedimentCandidateRecord candidate,
                                         PersonCandidate person, QList<PersonRecord> matches,
                                         std::function<void(std::chrono::milliseconds)> onJump,
                                         QWidget* parent)
    : QWidget(parent), m_model(model), m_candidate(std::move(candidate)),
      m_person(std::move(person)), m_matches(std::move(matches)), m_onJump(std::move(onJump)) {
  setObjectName(QStringLiteral("personCandidateCard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 12);
  outer->setSpacing(8);
  // The content and the action row are separate widgets because rebuild() empties them in
  // different ways: the first keeps its layout, the second gets a new one.
  auto* content = new QWidget;
  m_content = new QVBoxLayout(content);
  m_content->setContentsMargins(0, 0, 0, 0);
  m_content->setSpacing(6);
  outer->addWidget(content);
  m_actions = new QWidget;
  outer->addWidget(m_actions);
  // The draft must be filled before the first rebuild(), which reads names, aliases and details
  // from it.
  loadDraft();
  rebuild();
  // Fonts and the warning colour are copied into the labels when they are built, so a change of
  // appearance needs a full rebuild. Typed text survives it, as the fields are filled again from
  // the draft and the alias text.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          [this] { rebuild(); });
}

PersonCandidateCard::~PersonCandidateCard() = default;

void PersonCandidateCard::setMatches(QList<PersonRecord> matches) {
  // An equal list must not rebuild: the tab calls this on each refresh of a listed card, and a
  // rebuild would replace the field the user is typing in.
  if (matches == m_matches)
    return;
  m_matches = std::move(matches);
  rebuild();
}

// Starts the draft and the alias text from the extraction. Only the constructor calls this, so
// later deliveries from the store do not overwrite the user's edits.
void PersonCandidateCard::loadDraft() {
  m_draft = m_person;
  m_aliasText = joinAliases(m_person.aliases);
}

PersonCandidate PersonCandidateCard::currentPayload() const {
  // Works on a copy, so that asking for the payload does not end the editing or change the draft.
  // Name, role and organization are already current, since their fields write to the draft on each
  // edit; only the aliases lag behind while editing.
  PersonCandidate payload = m_draft;
  if (m_editing)
    payload.aliases = splitAliases(m_aliasText);
  return payload;
}

// Leaving edit mode turns the alias text into the draft's list, which the read view shows as tags.
// Entering it leaves the text as last typed and does not join the list again. Neither direction
// writes to the store.
void PersonCandidateCard::toggleEditing() {
  if (m_editing)
    m_draft.aliases = splitAliases(m_aliasText);
  m_editing = !m_editing;
  rebuild();
}

void PersonCandidateCard::keepAsNewPerson() {
  // Payload and id are fixed before the write. The lambda may capture them by reference because
  // runReviewDecision() calls it before returning.
  const PersonCandidate payload = currentPayload();
  const QString id = m_candidate.id;
  runReviewDecision(m_model, localized("已加入人员库"),
                    [&](const AppDatabase& database, const QDateTime& now) {
                      return database.keepPersonCandidate(id, payload, now);
                    });
}

// The edited payload goes along with the merge. The person's id picks the target; the name serves
// only the banner.
void PersonCandidateCard::merge(const PersonRecord& person) {
  const PersonCandidate payload = currentPayload();
  const QString id = m_candidate.id;
  runReviewDecision(m_model, localized("已并入%@", person.name),
                    [&](const AppDatabase& database, const QDateTime& now) {
                      return database.mergePersonCandidate(id, person.id, payload, now);
                    });
}

// Sends only the id, so edits made in the card are not stored. The store call takes a list because
// the tab ignores many candidates with the same call.
void PersonCandidateCard::ignore() {
  const QStringList ids{m_candidate.id};
  runReviewDecision(m_model, localized("已忽略「%@」", m_draft.name),
                    [&](const AppDatabase& database, const QDateTime& now) {
                      return database.ignoreCandidates(ids, now);
                    });
}

void PersonCandidateCard::rebuild() {
  clearLayout(m_content);
  if (m_editing) {
    // One helper serves the three plain text lines: the member pointer names the draft field that
    // is both shown and written back. The inner lambda copies that pointer, as it outlives this
    // call.
    const auto addLine = [this](const char* title, QString PersonCandidate::*member,
                                const char* name) {
      auto* line = new LabeledTextField(localized(title), std::nullopt,
                                        LabeledTextField::Axis::horizontal);
      line->setObjectName(QString::fromLatin1(name));
      // Filled before the connection is made, so that setting the text cannot count as an edit.
      line->setText(m_draft.*member);
      connect(line, &LabeledTextField::textEdited, this,
              [this, member](const QString& text) { m_draft.*member = text; });
      m_content->addWidget(line);
    };
    addLine("姓名", &PersonCandidate::name, "nameField");
    auto* aliases = new AliasField;
    aliases->setObjectName(QStringLiteral("aliasField"));
    aliases->setText(m_aliasText);
    // The raw text is kept as typed; splitting it on each edit would change separators under the
    // user's cursor if the result were shown again.
    connect(aliases, &AliasField::textEdited, this,
            [this](const QString& text) { m_aliasText = text; });
    m_content->addWidget(aliases);
    addLine("角色", &PersonCandidate::role, "roleField");
    addLine("单位", &PersonCandidate::organization, "organizationField");
  } else {
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* name = plainLabel(m_draft.name);
    name->setObjectName(QStringLiteral("personName"));
    name->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
    // Empty parts are left out so that no separator stands alone: "Designer" and "Lab" give
    // "Designer · Lab", while a missing role gives just "Lab".
    QStringList details;
    if (!m_draft.role.isEmpty())
      details << m_draft.role;
    if (!m_draft.organization.isEmpty())
      details << m_draft.organization;
    QLabel* detail = makeSecondaryLabel(details.join(QStringLiteral(" · ")));
    detail->setObjectName(QStringLiteral("personDetail"));
    header->addWidget(name);
    header->addWidget(detail);
    header->addStretch();
    auto* headerWidget = new QWidget;
    header->setContentsMargins(0, 0, 0, 0);
    headerWidget->setLayout(header);
    m_content->addWidget(headerWidget);
    if (!m_draft.aliases.isEmpty()) {
      auto* line = new QWidget;
      line->setObjectName(QStringLiteral("aliasLine"));
      auto* row = new QHBoxLayout(line);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(6);
      row->addWidget(cardCaption(localized("别名")), 0, Qt::AlignTop);
      auto* tags = new AliasTags;
      tags->setAliases(m_draft.aliases);
      row->addWidget(tags, 1);
      m_content->addWidget(line);
    }
    // The quotes come from the extraction and not from the draft, since they are its evidence
    // whatever the user corrects.
    for (const QString& quote : m_person.evidence) {
      QLabel* evidence = cardCaption(localized("依据：“%@”", quote));
      evidence->setObjectName(QStringLiteral("evidence"));
      m_content->addWidget(evidence);
    }
    if (!m_matches.isEmpty()) {
      // Two matches named A and B read "A / B" in this line.
      QStringList names;
      for (const PersonRecord& person : m_matches)
        names << person.name;
      QLabel* matches = cardCaption(localized("可能是：%@（已有）", names.join(QStringLiteral(" / "))),
                                     warningColor());
      matches->setObjectName(QStringLiteral("matchesLine"));
      m_content->addWidget(matches);
    }
  }

  // The action row is built anew with the matches and the mode.
  delete m_actions->layout();
  // Deleting a layout leaves its widgets alive as children of m_actions, so they are discarded one
  // by one. Direct children suffice, because nested ones, such as the merge menu, go with their
  // parent.
  for (QWidget* child : m_actions->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    discardWidget(child);
  auto* row = new QHBoxLayout(m_actions);
  row->setContentsMargins(0, 0, 0, 0);
  const auto button = [this, row](const QString& text, const char* name, bool prominent) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    // Keeps Enter from pressing the button should the card stand in a dialog, where Qt makes push
    // buttons auto-default.
    b->setAutoDefault(false);
    if (prominent)
      makeProminent(b);
    row->addWidget(b);
    return b;
  };
  // One match gives a prominent merge button, and several give a menu without any prominent
  // button. With none, keeping as a new person becomes the prominent choice.
  if (m_matches.size() == 1) {
    // Copied, and captured by value below, so that the button's handler does not depend on
    // m_matches, which setMatches() may replace.
    const PersonRecord match = m_matches.front();
    const QString shown = boundedLine(match.name, fontMetrics());
    QPushButton* mergeButton = button(verbatimTitle(localized("并入%@", shown)), "mergeButton", true);
    // The tooltip is needed only when bounding changed the name, as the button then no longer
    // shows all of it.
    if (shown != match.name)
      mergeButton->setToolTip(wholeTextToolTip(match.name));
    connect(mergeButton, &QPushButton::clicked, this, [this, match] { merge(match); });
  } else if (m_matches.size() > 1) {
    auto* menuButton = new QToolButton;
    menuButton->setObjectName(QStringLiteral("mergeMenu"));
    menuButton->setText(localized("并入…"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // The button is the menu's parent because setMenu() does not take ownership.
    auto* menu = new QMenu(menuButton);
    for (const PersonRecord& match : m_matches)
      connect(addBoundedItem(*menu, match.name), &QAction::triggered, this, [this, match] { merge(match); });
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
  }
  connect(button(localized("作为新人员保留"), "keepButton", m_matches.isEmpty()),
          &QPushButton::clicked, this, [this] { keepAsNewPerson(); });
  connect(button(localized("忽略"), "ignoreButton", false), &QPushButton::clicked, this,
          [this] { ignore(); });
  row->addStretch();
  // A link, as wide as its text, so that the text ends as far in from the card's edge as
  // the first button begins (a flat button would centre it in a button's width).
  QPushButton* toggle = makeLinkButton(m_editing ? localized("完成编辑") : localized("编辑"));
  toggle->setObjectName(QStringLiteral("editToggle"));
  toggle->setAutoDefault(false);
  row->addWidget(toggle);
  connect(toggle, &QPushButton::clicked, this, [this] { toggleEditing(); });
}

void PersonCandidateCard::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill);
  // Halves the theme colour's own opacity, so an alpha of 0.08 becomes 0.04. The colour is read at
  // each paint and thus follows the appearance.
  fill.setAlphaF(fill.alphaF() * 0.5);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(path, fill);
  QWidget::paintEvent(event);
}

} // namespace tov
