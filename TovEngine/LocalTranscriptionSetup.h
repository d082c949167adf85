#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class QSettings;

namespace tov {

class EngineEnvironment;

// Makes on-device transcription usable without set-up: at each start, an on-device
// speech-to-text configuration is created when none exists and the user has not turned it
// down. Main thread; blocks for the store's read and write.
namespace LocalTranscriptionSetup {

// True once the user deleted the on-device configuration; nothing clears it.
[[nodiscard]] inline QString declinedKey() { return QStringLiteral("localTranscriptionDeclined"); }

// The id of the configuration it created; none when it created none, for whatever reason
// (no on-device service, declined, one exists, a store failure, or no model installed for
// the chosen language). It becomes the speech default only when no configuration of a
// known speech service exists. Never throws.
std::optional<QString> configureIfNeeded(const EngineEnvironment& environment,
                                         const QSettings& defaults, const QDateTime& now);
void markDeclined(QSettings& defaults);

} // namespace LocalTranscriptionSetup

} // namespace tov
