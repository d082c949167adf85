#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace tov {

class EngineEnvironment;
class ProviderRegistry;
struct ProviderConfigRecord;
struct ProviderDescriptor;

// What the onboarding, the settings, the new-recording form and the import sheet use to tell
// the on-device speech configuration from the cloud ones. Main thread; the store calls block.
namespace LocalTranscriptionUI {

// A screen's choice of speech service: the on-device configuration, or a cloud service.
struct LocalReady {
  QString configID;

  friend bool operator==(const LocalReady&, const LocalReady&) = default;
};
struct Cloud {
  friend bool operator==(const Cloud&, const Cloud&) = default;
};
using Mode = std::variant<LocalReady, Cloud>;

// The first on-device configuration of `configs`.
[[nodiscard]] std::optional<QString> localConfigID(const QList<ProviderConfigRecord>& configs);
[[nodiscard]] bool isLocal(const ProviderConfigRecord& record);
[[nodiscard]] bool localUnavailable(const ProviderRegistry& registry);
// The available speech services without the on-device one, by display name.
[[nodiscard]] QList<ProviderDescriptor> cloudDescriptors(const ProviderRegistry& registry);
// The on-device configuration's name carries "（免费）".
[[nodiscard]] QString configLabel(const ProviderConfigRecord& record);
// The stored recognition language; none when there is none or it cannot be read.
[[nodiscard]] std::optional<QString> language(const QString& configID,
                                              const EngineEnvironment& environment);
// Stores `language` as the configuration's only value, keeping its name, preset and default
// flag; false when it names no live speech configuration or the store fails.
[[nodiscard]] bool setLanguage(const QString& language, const QString& configID,
                               const EngineEnvironment& environment);
// Whether what is recorded with `configID` is kept but never transcribed: it names the
// on-device configuration, and the engine has no model for its recognition language (as
// pocketsphinx has none for Chinese). False for any other configuration, or one that cannot
// be read. `environment` must outlive the task.
[[nodiscard]] QCoro::Task<bool> leavesUntranscribed(QString configID,
                                                    const EngineEnvironment& environment);

} // namespace LocalTranscriptionUI

} // namespace tov
