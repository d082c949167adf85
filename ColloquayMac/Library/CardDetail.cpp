/*
 * Edits one learning card through a draft that is separate from the stored version. User input
 * goes from the fields into m_editor and then through refreshState(), which derives visibility and
 * the save button from it; showEditor() goes the other way and fills the fields from the draft.
 * m_card holds the version last passed in and supplies the source meeting and the id to delete.
 * Saving writes the draft's record to the database first and only then marks the editor as saved.
 */
#include "ColloquayMac/Library/CardDetail.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Library/SourceMeetingLabel.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "ColloquayMac/Shell/ReturnKey.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {

CardDetail::CardDetail(AppModel& model, LearningCardRecord card, QWidget* parent)
    : QWidget(parent), m_model(model), m_card(card), m_editor(card) {
  setObjectName(QStringLiteral("cardDetail"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(10);
  m_type = new QComboBox;
  m_type->setObjectName(QStringLiteral("cardType"));
  m_type->setAccessibleName(localized("类型"));
  m_type->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Each entry carries its enum value as item data, so the order of the entries does not matter:
  // reading and selecting a type both go through that data, not the row number.
  for (const auto& typeCase : StoredCases<LearningCardType>::cases)
    m_type->addItem(label(typeCase.value), static_cast<int>(typeCase.value));
  auto* typeRow = new LabeledField(localized("类型"), m_type);
  column->addWidget(typeRow);
  using Axis = LabeledTextField::Axis;
  m_title = addTextLine(*column, localized("标题"), QStringLiteral("titleField"), Axis::horizontal);
  m_summary =
      addTextLine(*column, localized("摘要"), QStringLiteral("summaryField"), Axis::vertical);
  m_reusableLine = addTextLine(*column, localized("一句话"), QStringLiteral("reusableLineField"),
                               Axis::horizontal, localized("可复用的一句话"));
  m_holder = addTextLine(*column, localized("持有人"), QStringLiteral("holderField"),
                         Axis::horizontal, localized("观点持有人"));
  m_tags = addTextLine(*column, localized("标签"), QStringLiteral("tagField"), Axis::horizontal,
                       localized("用逗号分隔"));
  m_sourceLabel = new SourceMeetingLabel(m_model, m_card.sourceMeetingID, m_card.sourceTimeText);
  m_source = new LabeledField(localized("来源会议"), m_sourceLabel);
  m_source->setObjectName(QStringLiteral("sourceRow"));
  column->addWidget(m_source);

  auto* buttons = new QHBoxLayout;
  QPushButton* remove = makeDestructiveButton(localized("删除"));
  remove->setObjectName(QStringLiteral("deleteButton"));
  m_save = new QPushButton(localized("保存"));
  m_save->setObjectName(QStringLiteral("saveButton"));
  m_save->setDefault(true);
  buttons->addWidget(remove);
  buttons->addStretch();
  buttons->addWidget(m_save);
  column->addLayout(buttons);
  column->addStretch();

  // Listens to activated, which only the user triggers; the setCurrentIndex() in showEditor()
  // therefore never writes back into the draft.
  connect(m_type, &QComboBox::activated, this, [this](int index) {
    m_editor.draft.type = static_cast<LearningCardType>(m_type->itemData(index).toInt());
    refreshState();
  });
  // Binds a field to one string member of the draft through a member pointer, so the four plain
  // text fields share one handler.
  const auto edit = [this](LabeledTextField* field, QString LearningCardRecord::*member) {
    connect(field, &LabeledTextField::textEdited, this, [this, member](const QString& text) {
      m_editor.draft.*member = text;
      refreshState();
    });
  };
  edit(m_title, &LearningCardRecord::title);
  edit(m_summary, &LearningCardRecord::summary);
  edit(m_reusableLine, &LearningCardRecord::reusableLine);
  edit(m_holder, &LearningCardRecord::holder);
  // Tags are kept apart from the draft's members as the raw typed text, so a half-typed list such
  // as "a, " stays as it is while editing.
  connect(m_tags, &LabeledTextField::textEdited, this, [this](const QString& text) {
    m_editor.tagText = text;
    refreshState();
  });
  connect(m_save, &QPushButton::clicked, this, [this] { save(); });
  // Outside a dialog the default button answers no key: Return saves from any field.
  onReturnKey(*this, [this] {
    if (m_save->isEnabled())
      save();
  });
  connect(remove, &QPushButton::clicked, this, [this] { confirmDelete(); });
  showEditor();
}

CardDetail::~CardDetail() = default;

// Unsaved input wins over a new version: the fields are refilled only if nothing was changed,
// otherwise just the visibility and the save button are updated and the typed text stays.
void CardDetail::setCard(const LearningCardRecord& card) {
  m_card = card;
  m_sourceLabel->setSource(card.sourceMeetingID, card.sourceTimeText);
  // Must be read before follow(), because that call gives the editor a new card and hasChanges()
  // could then answer differently.
  const bool clean = !m_editor.hasChanges();
  m_editor.follow(card);
  if (clean)
    showEditor();
  else
    refreshState();
}

// Writes the draft and reports failure through the model's error message. Both failure paths
// return before markSaved(), so the input stays in the form and can be saved again. Without a
// record nothing is written.
void CardDetail::save() {
  const std::optional<LearningCardRecord> record = m_editor.recordToSave();
  if (!record) {
    m_model.setErrorMessage(localized("保存失败：标题不能为空"));
    return;
  }
  try {
    m_model.environment().engine->database()->updateLearningCard(*record,
                                                                 QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("保存失败"));
    return;
  }
  // Reached only when the write did not throw. Filling the form again shows the text as saved and
  // turns the save button off if no changes are left.
  m_editor.markSaved(*record);
  showEditor();
}

void CardDetail::showEditor() {
  // Looks up the row by enum value; a value without an entry gives -1, which leaves the box with
  // no selection.
  m_type->setCurrentIndex(m_type->findData(static_cast<int>(m_editor.draft.type)));
  m_title->setText(m_editor.draft.title);
  m_summary->setText(m_editor.draft.summary);
  m_reusableLine->setText(m_editor.draft.reusableLine);
  m_holder->setText(m_editor.draft.holder);
  m_tags->setText(m_editor.tagText);
  refreshState();
}

void CardDetail::refreshState() {
  // Hiding the holder does not empty it: after a switch from opinion to another type and back, the
  // same text is there again.
  m_holder->setVisible(m_editor.draft.type == LearningCardType::opinion);
  m_source->setVisible(m_card.sourceMeetingID.has_value());
  m_save->setEnabled(m_editor.hasChanges());
}

// The deletion is in the callback, which reads m_card.id when it runs, not when the question
// opens. The form does not close itself here; on failure it only reports the error.
void CardDetail::confirmDelete() {
  askToConfirm(this, QStringLiteral("deleteCardConfirmation"), localized("删除这张学习卡？"), {},
               localized("删除"), [this] {
                 try {
                   m_model.environment().engine->database()->deleteLearningCard(
                       m_card.id, QDateTime::currentDateTimeUtc());
                 } catch (const std::exception&) {
                   m_model.setErrorMessage(localized("删除失败"));
                 }
               });
}

} // namespace tov
