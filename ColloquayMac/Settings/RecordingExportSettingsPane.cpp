/*
 * Builds the fixed-size pane with its retention picker, audio usage line and export folder row,
 * then ties them to the model. Model signals lead to the show methods, which read the model
 * afresh, so the widgets never feed one another directly. A choice in the picker goes to the model
 * only as a request. If the model answers with a pending change, a window-modal question opens,
 * and its answer goes back as a confirm or a cancel. A hidden pane asks nothing until its next
 * show event.
 */
#include "ColloquayMac/Settings/RecordingExportSettingsPane.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Settings/ThemeBackground.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ElidedLabel.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {

RecordingExportSettingsPane::RecordingExportSettingsPane(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  setObjectName(QStringLiteral("recordingExportSettings"));
  setFixedSize(paneWidth, paneHeight);
  useThemeBackground(*this, ColloquayTheme::Color::background);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);

  auto* recording = new QGroupBox(localized("录音"), this);
  auto* recordingColumn = new QVBoxLayout(recording);
  recordingColumn->setSpacing(8);
  auto* pickerForm = new QFormLayout;
  pickerForm->setContentsMargins(0, 0, 0, 0);
  m_retention = new QComboBox(recording);
  m_retention->setObjectName(QStringLiteral("retentionPicker"));
  // Each policy is kept as an int in the item data. The activated handler casts that int back, and
  // showRetention searches for the same int, so the three places must agree on the type.
  for (const auto& stored : StoredCases<RetentionPolicy>::cases)
    m_retention->addItem(label(stored.value), QVariant::fromValue(static_cast<int>(stored.value)));
  pickerForm->addRow(localized("录音保留时长"), m_retention);
  recordingColumn->addLayout(pickerForm);
  recordingColumn->addWidget(
      makeSecondaryLabel(localized("到期后自动删除转写和纪要都已完成的会议录音；转写、纪要、大纲和沉淀会保留"),
              ColloquayTheme::TextStyle::caption, recording));
  m_usage = plainLabel(QString(), recording);
  m_usage->setObjectName(QStringLiteral("audioUsage"));
  recordingColumn->addWidget(m_usage);
  column->addWidget(recording);

  auto* exporting = new QGroupBox(localized("导出"), this);
  auto* exportColumn = new QVBoxLayout(exporting);
  exportColumn->setSpacing(8);
  auto* folderRow = new QHBoxLayout;
  m_folder = new ElidedLabel(Qt::ElideMiddle, exporting);
  m_folder->setObjectName(QStringLiteral("exportFolder"));
  m_chooseFolder = new QPushButton(localized("选择…"), exporting);
  m_chooseFolder->setObjectName(QStringLiteral("chooseExportFolder"));
  // Inside a dialog, Return would otherwise be able to press this button and open the folder
  // choice.
  m_chooseFolder->setAutoDefault(false);
  folderRow->addWidget(m_folder, 1);
  folderRow->addWidget(m_chooseFolder);
  exportColumn->addLayout(folderRow);
  exportColumn->addWidget(makeSecondaryLabel(localized("导出是一次性复制，不会自动同步"),
                                                   ColloquayTheme::TextStyle::caption, exporting));
  column->addWidget(exporting);
  column->addStretch(1);

  // activated fires only for a choice made by the user, so the setCurrentIndex in showRetention
  // does not come back here as a new request.
  connect(m_retention, &QComboBox::activated, this, [this](int index) {
    const auto policy = static_cast<RetentionPolicy>(m_retention->itemData(index).toInt());
    // The picker keeps showing the policy in force until the model has counted.
    showRetention();
    (void)m_model.requestRetentionPolicyChange(policy);
  });
  connect(m_chooseFolder, &QPushButton::clicked, this, [this] { (void)m_model.chooseExportFolder(); });
  connect(&m_model, &AppModel::retentionPolicyChanged, this, [this] { showRetention(); });
  // Both parts follow the pending change: the picker moves to the waiting policy or back, and the
  // question opens, changes its text or closes.
  connect(&m_model, &AppModel::pendingRetentionChangeChanged, this, [this] {
    showRetention();
    showPendingChange();
  });
  connect(&m_model, &AppModel::audioUsageBytesChanged, this, [this] { showUsage(); });
  connect(&m_model, &AppModel::exportFolderNameChanged, this, [this] { showFolder(); });
  // The signals report only later changes, so the first values are read here. A pending change is
  // left to showEvent, since the pane is not visible yet.
  showRetention();
  showUsage();
  showFolder();
}

RecordingExportSettingsPane::~RecordingExportSettingsPane() = default;

QMessageBox* RecordingExportSettingsPane::retentionConfirmation() const {
  return m_confirmation.data();
}

void RecordingExportSettingsPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_model.refreshAudioUsage();
  // A change still waiting from before the pane was shown is asked about now.
  showPendingChange();
}

// A pending policy takes precedence over the one in force. With A in force and B waiting for an
// answer the picker shows B, and after a cancel that clears the pending change it shows A again.
void RecordingExportSettingsPane::showRetention() {
  const std::optional<PendingRetentionChange>& pending = m_model.pendingRetentionChange();
  const RetentionPolicy shown = pending ? pending->policy : m_model.retentionPolicy();
  m_retention->setCurrentIndex(m_retention->findData(static_cast<int>(shown)));
}

// Brings the question in line with the model, and may be called at any time: no pending change
// closes an open box, a hidden pane puts the question off, an open box gets new text, and
// otherwise a box is created.
void RecordingExportSettingsPane::showPendingChange() {
  const std::optional<PendingRetentionChange>& pending = m_model.pendingRetentionChange();
  if (!pending) {
    // Taken back by the model (a newer choice): the question is gone, nothing to answer.
    if (m_confirmation) {
      const QPointer<QMessageBox> box = m_confirmation;
      m_confirmation = nullptr;
      // Cuts only the connections to the pane, so closing the box does not reach the handler that
      // would cancel a change at the model. The deleteLater connection has the box itself as
      // receiver and still cleans it up.
      box->disconnect(this);
      box->close();
    }
    return;
  }
  if (!isVisible())
    return;
  const QString title = AppModel::retentionChangeWarning(*pending);
  if (m_confirmation) {
    // The box keeps no policy of its own. Its answer applies to whatever change the model holds
    // pending by then, so new text is enough.
    setAlertText(*m_confirmation, title);
    return;
  }
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("retentionConfirmation"));
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(title);
  setAlertText(*box, title);
  QPushButton* remove = box->addButton(localized("删除"), QMessageBox::DestructiveRole);
  remove->setObjectName(QStringLiteral("confirmDelete"));
  QPushButton* cancel = box->addButton(localized("取消"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  // Return therefore picks the answer that deletes nothing.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  m_confirmation = box;
  // The deletion is deferred to the event loop, so the next handler can still ask the box which
  // button was clicked.
  connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
  // Every way out but "删除" (the close button, Escape) cancels.
  connect(box, &QMessageBox::finished, this, [this, box, remove] {
    // Cleared before the model is told: if the model then signals a change of the pending policy,
    // showPendingChange must not take this finished box for an open one.
    m_confirmation = nullptr;
    if (box->clickedButton() == remove)
      m_model.confirmRetentionPolicyChange();
    else
      m_model.cancelRetentionPolicyChange();
  });
  // Returns at once; the answer arrives later through finished.
  box->open();
}

void RecordingExportSettingsPane::showUsage() {
  m_usage->setText(AppModel::audioUsageText(m_model.audioUsageBytes()));
}

void RecordingExportSettingsPane::showFolder() {
  const std::optional<QString>& name = m_model.exportFolderName();
  m_folder->setFullText(localized("导出文件夹：%@", name ? *name : localized("未设置")));
}

} // namespace tov
