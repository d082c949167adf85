#include "TovAudio/InputDeviceWatch.h"

#include "TovAudio/AudioLog.h"
#include "TovAudio/Capture/PulseCapture.h"

namespace tov {

InputDeviceWatch::InputDeviceWatch(QObject* parent) : QObject(parent) {
  try {
    m_server = PulseServer::acquire();
  } catch (const PulseError& error) {
    qCInfo(audioLog) << "no sound server to watch for inputs:" << error.description();
    return;
  }
  // The destructor removes the watcher before the object goes, and a posted call dies with it.
  m_watcher = m_server->addWatcher([this](PulseChange change) {
    if (change != PulseChange::defaultSourceChanged && change != PulseChange::serverLost)
      return;
    // The server's thread: only post.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT inputChanged(); }, Qt::QueuedConnection);
  });
}

InputDeviceWatch::~InputDeviceWatch() {
  if (m_server && m_watcher != 0)
    m_server->removeWatcher(m_watcher);
}

} // namespace tov
