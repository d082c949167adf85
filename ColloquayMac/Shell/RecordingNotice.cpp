/*
 * Turns the session's phase into a line of text and a stop button. Phase changes and the ticker's
 * time changes both lead to update(), which rebuilds everything from the current phase, so the two
 * signals may come in any order. The meeting's ID is remembered while it is being recorded,
 * because the text shown after the end still names its folder.
 */
#include "ColloquayMac/Shell/RecordingNotice.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/MenuBarTicker.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/MeetingFolder.h"
#include "TovEngine/Recording/RecordingSession.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {

RecordingNotice::RecordingNotice(AppModel& model, MenuBarTicker& ticker, QWidget* parent)
    : QWidget(parent), m_model(model), m_ticker(ticker), m_text(new QLabel(this)),
      m_stop(makeDestructiveButton(localized("停止录音"), this)) {
  setObjectName(QStringLiteral("recordingNotice"));
  m_text->setObjectName(QStringLiteral("recordingNoticeText"));
  m_text->setWordWrap(true);
  m_text->setAlignment(Qt::AlignCenter);
  m_text->setTextFormat(Qt::PlainText);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_stop->setObjectName(QStringLiteral("stopRecordingButton"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_text);
  column->addWidget(m_stop, 0, Qt::AlignHCenter);
  connect(m_stop, &QPushButton::clicked, this, [this] {
    // The phase is read at the click, not when the button was shown: in any phase but recording,
    // neither the selection nor the session is touched.
    const RecordingPhase& phase = m_model.session().phase();
    if (phase.kind != RecordingPhase::Kind::recording)
      return;
    // As the recording view's stop: the meeting is the one selected once it has ended.
    m_model.setSidebarSelections({SidebarItem::meeting(phase.meetingID)});
    (void)m_model.stopRecordingAndWait();
  });
  connect(&m_model.session(), &RecordingSession::phaseChanged, this, &RecordingNotice::update);
  // Keeps the elapsed time moving while the phase itself stands still.
  connect(&m_ticker, &MenuBarTicker::nowChanged, this, &RecordingNotice::update);
  update();
}

void RecordingNotice::update() {
  const RecordingPhase& phase = m_model.session().phase();
  // Kept once the recording ends; a later recording replaces it.
  if (phase.kind == RecordingPhase::Kind::recording)
    m_meetingID = phase.meetingID;
  // Nothing recorded yet: a notice built while the session is idle or already stopping stays
  // hidden until a recording phase comes.
  if (m_meetingID.isEmpty()) {
    setVisible(false);
    return;
  }
  const QString root = m_model.environment().engine->rootDirectory();
  const QString folder =
      QDir::toNativeSeparators(QDir(root).filePath(MeetingFolder(root, m_meetingID).relativePath()));
  switch (phase.kind) {
  case RecordingPhase::Kind::recording:
    m_text->setText(localized("仍在录音（%@）。录下的音频照常保存在 %@，不受数据库损坏的影响。",
                              formatElapsed(phase.startedAt, m_ticker.now()), folder));
    // An earlier recording may have left the button disabled (stopping) or hidden (stopped).
    m_stop->setVisible(true);
    m_stop->setEnabled(true);
    break;
  case RecordingPhase::Kind::stopping:
    m_text->setText(localized("正在停止录音…"));
    m_stop->setEnabled(false);
    break;
  default:
    m_text->setText(localized("录音已停止。录下的音频保存在 %@。", folder));
    m_stop->setVisible(false);
    break;
  }
  setVisible(true);
}

} // namespace tov
