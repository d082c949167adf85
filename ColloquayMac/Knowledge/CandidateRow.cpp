/*
 * Shows a candidate as a summary line with an editor built on demand, both drawn from m_payload.
 * An edit goes through write(), which updates m_payload and the summary and then tells the owner;
 * a payload from the owner comes in through setPayload(), which redraws the summary and, once
 * built, the editor. buildEditor() chooses the controls by the kind of candidate the payload
 * holds, and each control leaves behind a refresher that puts the current value into it.
 */
#include "ColloquayMac/Knowledge/CandidateRow.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/CandidateText.h"
#include "ColloquayMac/Shell/DisclosureButton.h"
#include "ColloquayMac/Shell/LabeledField.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovEngine/DisplayTexts.h"
#include "TovCore/Support/Localized.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {
namespace {

LabeledTextField* textLine(const char* title, QWidget* parent,
                           LabeledTextField::Axis axis = LabeledTextField::Axis::horizontal,
                           std::optional<QString> prompt = std::nullopt) {
  auto* field = new LabeledTextField(localized(title), prompt, axis, parent);
  return field;
}

// Each item carries its enum value as an int, so a choice is found by value with findData() and
// does not depend on the order of the choices.
template <typename Enum>
QComboBox* choiceBox(const QList<Enum>& choices, const std::function<QString(Enum)>& label) {
  auto* box = new QComboBox;
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (const Enum value : choices)
    box->addItem(label(value), QVariant::fromValue(static_cast<int>(value)));
  return box;
}

} // namespace

CandidateRow::CandidateRow(SedimentCandidateRecord candidate, bool checked,
                           SedimentPayload payload, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_candidate(std::move(candidate)), m_payload(std::move(payload)),
      m_callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("candidateRow"));
  // The tick in the summary's row, level with its line; the editor opens under the summary.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 2, 0, 2);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(0);
  grid->setColumnStretch(1, 1);
  m_check = new QCheckBox;
  m_check->setObjectName(QStringLiteral("candidateCheck"));
  m_check->setAccessibleName(QString());
  // Set before toggled() is connected below, so a row built ticked does not report that as a
  // change.
  m_check->setChecked(checked);
  grid->addWidget(m_check, 0, 0, Qt::AlignVCenter);

  auto* label = new QHBoxLayout;
  label->setSpacing(6);
  m_disclosure = new DisclosureButton;
  m_disclosure->setObjectName(QStringLiteral("disclosure"));
  m_title = plainLabel();
  m_title->setObjectName(QStringLiteral("candidateTitle"));
  m_title->setMinimumWidth(0);
  // The title's own width is ignored in the layout, so a long title cannot widen the row; its
  // stretch gives it what the disclosure and the link leave over.
  m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_timeLink = makeLinkButton(QString());
  m_timeLink->setObjectName(QStringLiteral("timeLink"));
  QFont linkFont = m_timeLink->font();
  // A little smaller than the title: 13 points become 11.05.
  linkFont.setPointSizeF(linkFont.pointSizeF() * 0.85);
  linkFont.setStyleHint(QFont::Monospace);
  m_timeLink->setFont(linkFont);
  label->addWidget(m_disclosure);
  label->addWidget(m_title, 1);
  label->addWidget(m_timeLink);
  grid->addLayout(label, 0, 1);

  connect(m_check, &QCheckBox::toggled, this, [this](bool on) {
    if (m_callbacks.setChecked)
      m_callbacks.setChecked(on);
  });
  connect(m_disclosure, &DisclosureButton::toggled, this, [this, grid](bool open) {
    if (open && !m_editor) {
      buildEditor();
      // buildEditor() leaves the editor without a parent. Adding it to the grid makes this row its
      // parent, which has to come before setVisible(), as a parentless widget would open as a
      // window of its own.
      grid->addWidget(m_editor, 1, 1);
    }
    if (m_editor)
      m_editor->setVisible(open);
  });
  // The time is read from m_payload at the click, not captured, so the link follows later
  // payloads. A time that does not parse calls nothing.
  connect(m_timeLink, &QPushButton::clicked, this, [this] {
    const std::optional<QString> time = candidateSourceTime(m_payload);
    const std::optional<std::chrono::milliseconds> offset =
        time ? parseSourceTime(*time) : std::nullopt;
    if (offset && m_callbacks.jump)
      m_callbacks.jump(*offset);
  });
  refreshSummary();
}

CandidateRow::~CandidateRow() = default;

// The blocker keeps toggled() quiet, so a tick set by the owner is not sent back through the
// setChecked callback as if the user had made it.
void CandidateRow::setChecked(bool checked) {
  if (m_check->isChecked() != checked) {
    const QSignalBlocker blocker(m_check);
    m_check->setChecked(checked);
  }
}

// An owner that answers an edit with the same payload stops at the comparison, and the control
// being typed in is not rewritten. Once the editor exists, the new payload must hold the same kind
// of candidate, because the refreshers read it with std::get, which throws for another kind.
void CandidateRow::setPayload(const SedimentPayload& payload) {
  if (payload == m_payload)
    return;
  m_payload = payload;
  refreshSummary();
  refreshEditor();
}

bool CandidateRow::isExpanded() const {
  return m_disclosure->isChecked();
}

// Sets only the button; building and showing the editor is left to the handler of its toggled()
// signal. The button also holds the state that isExpanded() returns, so there is no second flag to
// keep in step.
void CandidateRow::setExpanded(bool expanded) {
  m_disclosure->setChecked(expanded);
}

void CandidateRow::refreshSummary() {
  m_title->setText(candidateTitle(m_payload));
  const std::optional<QString> time = candidateSourceTime(m_payload);
  // The same test as in the click handler: a time that is stored but does not parse shows no link.
  const bool linked = time && parseSourceTime(*time);
  m_timeLink->setVisible(linked);
  if (linked)
    m_timeLink->setText(verbatimTitle(*time));  // as stored, not trimmed
}

// m_refreshEditor is empty until buildEditor() has run, so a row that was never opened skips this.
void CandidateRow::refreshEditor() {
  if (m_refreshEditor)
    m_refreshEditor();
}

// m_payload has to be replaced before the callback runs, since the owner may call setPayload()
// from inside it and should meet the new value there. The editor is not refreshed, because the
// control that made the change shows it already.
void CandidateRow::write(SedimentPayload payload) {
  m_payload = std::move(payload);
  refreshSummary();
  if (m_callbacks.setPayload)
    m_callbacks.setPayload(m_payload);
}

// Each control replaces its one field of the payload as last drawn, exactly as entered, and
// writes the payload back as the same kind.
void CandidateRow::buildEditor() {
  m_editor = new QWidget;
  m_editor->setObjectName(QStringLiteral("candidateEditor"));
  auto* lines = new QVBoxLayout(m_editor);
  lines->setContentsMargins(0, 4, 0, 0);
  lines->setSpacing(6);


  // Holds an entry for each control; they run together at the end of this method and again
  // whenever setPayload() brings a different payload.
  std::vector<std::function<void()>> refreshers;
  // get reads a field as text and set puts the typed text into a payload. This lambda may capture
  // by reference because it is used only within this method; the refresher and the connection it
  // makes live longer and so capture by value.
  const auto addText = [&](const char* title, auto get, auto set,
                           LabeledTextField::Axis axis = LabeledTextField::Axis::horizontal,
                           std::optional<QString> prompt = std::nullopt) {
    LabeledTextField* line = textLine(title, m_editor, axis, std::move(prompt));
    // The untranslated title serves as the object name, so the name does not change with what
    // localized() returns.
    line->setObjectName(QString::fromUtf8(title));
    lines->addWidget(line);
    refreshers.push_back([this, line, get] { line->setText(get(m_payload)); });
    connect(line, &LabeledTextField::textEdited, this, [this, set](const QString& text) {
      // Starts from the payload as it is now, so an edit of "负责人" keeps a "事项" typed just before.
      SedimentPayload next = m_payload;
      set(next, text);
      write(std::move(next));
    });
  };

  // The visit only picks the controls for the kind held now. It does not read the value, as the
  // getters fetch their field from m_payload each time they run.
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, TodoCandidate>) {
          // Makes a getter and a setter from a pointer to a text member. Both copy the pointer, so
          // they stay valid after this method returns.
          const auto field = [](QString TodoCandidate::*member) {
            return std::pair{[member](const SedimentPayload& p) {
                               return std::get<TodoCandidate>(p.candidate).*member;
                             },
                             [member](SedimentPayload& p, const QString& text) {
                               std::get<TodoCandidate>(p.candidate).*member = text;
                             }};
          };
          auto [getTask, setTask] = field(&TodoCandidate::task);
          addText("事项", getTask, setTask);
          auto [getOwner, setOwner] = field(&TodoCandidate::owner);
          addText("负责人", getOwner, setOwner);
          auto [getDue, setDue] = field(&TodoCandidate::due);
          addText("截止时间", getDue, setDue);
          // The steps are a list edited as text, converted on each edit. As write() leaves the
          // editor alone, the text being typed is not replaced by the list turned back into text.
          addText(
              "拆分步骤",
              [](const SedimentPayload& p) {
                return stepText(std::get<TodoCandidate>(p.candidate).subtasks);
              },
              [](SedimentPayload& p, const QString& text) {
                std::get<TodoCandidate>(p.candidate).subtasks = stepsFromText(text);
              },
              LabeledTextField::Axis::vertical, localized("每行一条"));
        } else if constexpr (std::is_same_v<T, CardCandidate>) {
          QList<LearningCardType> types;
          // The choices come from the stored cases, so a type added to that table is offered here
          // without a change.
          for (const auto& typeCase : StoredCases<LearningCardType>::cases)
            types << typeCase.value;
          QComboBox* box = choiceBox<LearningCardType>(
              types, [](LearningCardType type) { return label(type); });
          box->setObjectName(QStringLiteral("cardType"));
          box->setAccessibleName(localized("类型"));
          lines->addWidget(new LabeledField(localized("类型"), box, m_editor));
          refreshers.push_back([this, box] {
            const QSignalBlocker blocker(box);
            box->setCurrentIndex(box->findData(
                static_cast<int>(std::get<CardCandidate>(m_payload.candidate).type)));
          });
          // activated() comes only from a choice by the user, unlike currentIndexChanged(), so a
          // refresh writes nothing back. Picking the current item again also sends it, and the
          // payload is then written unchanged.
          connect(box, &QComboBox::activated, this, [this, box](int index) {
            SedimentPayload next = m_payload;
            std::get<CardCandidate>(next.candidate).type =
                static_cast<LearningCardType>(box->itemData(index).toInt());
            write(std::move(next));
          });
          addText(
              "标题", [](const SedimentPayload& p) { return std::get<CardCandidate>(p.candidate).title; },
              [](SedimentPayload& p, const QString& t) { std::get<CardCandidate>(p.candidate).title = t; });
          addText(
              "摘要",
              [](const SedimentPayload& p) { return std::get<CardCandidate>(p.candidate).summary; },
              [](SedimentPayload& p, const QString& t) {
                std::get<CardCandidate>(p.candidate).summary = t;
              },
              LabeledTextField::Axis::vertical);
        } else if constexpr (std::is_same_v<T, HotwordCandidate>) {
          QComboBox* box = choiceBox<HotwordCategory>(
              selectableHotwordCategories(), [](HotwordCategory c) { return label(c); });
          box->setObjectName(QStringLiteral("hotwordCategory"));
          box->setAccessibleName(localized("类别"));
          lines->addWidget(new LabeledField(localized("类别"), box, m_editor));
          refreshers.push_back([this, box] {
            const QSignalBlocker blocker(box);
            // A category not offered (people) shows no choice until one is picked.
            box->setCurrentIndex(box->findData(
                static_cast<int>(std::get<HotwordCandidate>(m_payload.candidate).category)));
          });
          connect(box, &QComboBox::activated, this, [this, box](int index) {
            SedimentPayload next = m_payload;
            // The int was made from the same enum in choiceBox(), so the cast gives back a
            // category that was offered.
            std::get<HotwordCandidate>(next.candidate).category =
                static_cast<HotwordCategory>(box->itemData(index).toInt());
            write(std::move(next));
          });
          addText(
              "词", [](const SedimentPayload& p) { return std::get<HotwordCandidate>(p.candidate).term; },
              [](SedimentPayload& p, const QString& t) {
                std::get<HotwordCandidate>(p.candidate).term = t;
              });
        } else if constexpr (std::is_same_v<T, CorrectionCandidate>) {
          // The two spellings are written separately, so between two edits the owner receives a
          // payload in which only one of them has changed.
          addText(
              "错误写法",
              [](const SedimentPayload& p) { return std::get<CorrectionCandidate>(p.candidate).from; },
              [](SedimentPayload& p, const QString& t) {
                std::get<CorrectionCandidate>(p.candidate).from = t;
              });
          addText(
              "正确写法",
              [](const SedimentPayload& p) { return std::get<CorrectionCandidate>(p.candidate).to; },
              [](SedimentPayload& p, const QString& t) {
                std::get<CorrectionCandidate>(p.candidate).to = t;
              });
        }
        // A person payload gets an empty editor.
      },
      m_payload.candidate);

  // Takes over the refreshers, which would otherwise end with this method; from here on
  // setPayload() reaches the controls.
  m_refreshEditor = [refreshers = std::move(refreshers)] {
    for (const auto& refresh : refreshers)
      refresh();
  };
  // The controls were created without values; this first run fills them from m_payload.
  refreshEditor();
}

} // namespace tov
