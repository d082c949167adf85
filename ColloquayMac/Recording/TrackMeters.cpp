/*
 * Keeps one level meter per track, in the order tracks() gives for the mode. A change of mode
 * rebuilds the meters, while the session's signal only refills the existing ones. Meter and track
 * are matched by position, so m_meters must be rebuilt whenever m_mode changes.
 */
#include "ColloquayMac/Recording/TrackMeters.h"

#include "ColloquayMac/Shell/LevelMeterView.h"
#include "TovEngine/DisplayTexts.h"
#include "TovCore/Support/StoredText.h"
#include "TovEngine/Recording/RecordingSession.h"

#include <QVBoxLayout>

namespace tov {

TrackMeters::TrackMeters(RecordingSession& session, CaptureMode mode, QWidget* parent)
    : QWidget(parent), m_session(session), m_mode(mode), m_layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("trackMeters"));
  m_layout->setContentsMargins(0, 0, 0, 0);
  connect(&m_session, &RecordingSession::levelsChanged, this, &TrackMeters::showLevels);
  rebuild();
}

TrackMeters::~TrackMeters() = default;

void TrackMeters::setMode(CaptureMode mode) {
  if (mode == m_mode)
    return;
  m_mode = mode;
  rebuild();
}

void TrackMeters::rebuild() {
  // A deleted widget leaves its layout by itself, so only the list needs clearing.
  qDeleteAll(m_meters);
  m_meters.clear();
  for (const Track track : tracks(m_mode)) {
    auto* meter = new LevelMeterView(label(track), this);
    meter->setObjectName(QStringLiteral("meter-%1").arg(toStored(track)));
    m_layout->addWidget(meter);
    m_meters.append(meter);
  }
  // Fills the new meters at once, without waiting for the session's next signal.
  showLevels();
}

void TrackMeters::showLevels() {
  const AudioLevels& levels = m_session.levels();
  const QList<Track> shown = tracks(m_mode);
  for (qsizetype i = 0; i < shown.size() && i < m_meters.size(); ++i) {
    const auto level = levels.find(shown[i]);
    m_meters[i]->setLevel(level == levels.end() ? AudioLevel::zero : level->second);
  }
}

} // namespace tov
