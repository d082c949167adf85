/*
 * Lays out one service section above a row of two buttons in a fixed-size dialog and ties that row
 * to the draft. The section and the dialog share the draft: typing a key changes it, its signals
 * re-evaluate the save button, and a click on that button asks it to save. Cancelling goes through
 * reject() and never calls save().
 */
#include "ColloquayMac/Onboarding/OnboardingCloudTranscriptionSheet.h"

#include "ColloquayMac/Onboarding/OnboardingServiceSection.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/SheetButtons.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/OnboardingServiceDraft.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {

namespace {
constexpr int rowInset = 16;
}

OnboardingCloudTranscriptionSheet::OnboardingCloudTranscriptionSheet(
    std::unique_ptr<OnboardingServiceDraft> draft, QWidget* parent)
    : QDialog(parent), m_draft(std::move(draft)) {
  setObjectName(QStringLiteral("cloudTranscriptionSheet"));
  setFixedSize(sheetWidth, sheetHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* form = new QWidget(this);
  auto* formColumn = new QVBoxLayout(form);
  formColumn->setContentsMargins(20, 16, 20, 16);
  m_section = new OnboardingServiceSection(
      *m_draft, localized("大模型转写"),
      localized("可选：填入你自己的 API Key，专有名词更准。保存后作为默认转写服务。"), form);
  formColumn->addWidget(m_section);
  formColumn->addStretch(1);
  column->addWidget(form, 1);

  column->addWidget(new Divider(Qt::Horizontal, this));

  QHBoxLayout* buttons = SheetButtons::row();
  buttons->setContentsMargins(rowInset, rowInset, rowInset, rowInset);
  buttons->addStretch(1);
  m_cancel = new QPushButton(localized("取消"), this);
  m_cancel->setObjectName(QStringLiteral("cancel"));
  // Return in the key field must not press a button, so neither is auto-default, which push
  // buttons in a dialog otherwise are.
  m_cancel->setAutoDefault(false);
  m_save = new QPushButton(localized("保存并设为默认"), this);
  m_save->setObjectName(QStringLiteral("saveAsDefault"));
  m_save->setAutoDefault(false);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_save);
  column->addLayout(buttons);

  // Escape reaches reject() as the cancel action.
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_save, &QPushButton::clicked, this, [this] {
    if (m_draft->save())
      accept();
  });
  // Both conditions in updateSave() have a signal here. The direct call after the connections sets
  // the first state, since the signals report only later changes.
  connect(m_draft.get(), &OnboardingServiceDraft::apiKeyChanged, this, [this] { updateSave(); });
  connect(m_draft.get(), &OnboardingServiceDraft::isBusyChanged, this, [this] { updateSave(); });
  updateSave();
}

// Defined here because the unique_ptr needs the complete draft type to delete it, and the header
// only forward-declares that type.
OnboardingCloudTranscriptionSheet::~OnboardingCloudTranscriptionSheet() = default;

void OnboardingCloudTranscriptionSheet::updateSave() {
  m_save->setEnabled(m_draft->hasAPIKey() && !m_draft->isBusy());
}

} // namespace tov
