#pragma once

#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/ConfigDraft.h"

#include <QMap>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <variant>

namespace tov {

class EngineEnvironment;
struct ProviderDescriptor;

// Why a configuration action failed: the complete line the form shows unchanged.
struct ProviderConfigFailure {
  QString text;

  friend bool operator==(const ProviderConfigFailure&, const ProviderConfigFailure&) = default;
};

// The services behind the forms that create, edit, test and delete provider configurations.
// Main thread. Save, delete and make-default write through the environment's database and
// credential store and block until both have answered; none of them throws.
namespace ProviderConfigActions {

// How long the language-model test waits; the speech test waits as long, so that a form is
// never left busy by a service that does not answer.
inline constexpr std::chrono::seconds testLimit{30};

// The saved configuration's id, or why nothing (or, for a failed store, only what the
// store's own transaction left) was saved. Required fields are checked first.
[[nodiscard]] std::variant<QString, ProviderConfigFailure>
save(const EngineEnvironment& environment, const ProviderDescriptor& descriptor,
     const ConfigDraft& draft);
// Soft-deletes the configuration and removes the secrets of the descriptor's secret fields.
[[nodiscard]] std::optional<ProviderConfigFailure>
deleteConfig(const EngineEnvironment& environment, const QString& configID,
             const ProviderDescriptor& descriptor);
// Saves the live configuration of that descriptor again as its kind's default.
[[nodiscard]] std::optional<ProviderConfigFailure>
makeDefault(const EngineEnvironment& environment, const QString& configID,
            const ProviderDescriptor& descriptor);
// Tests the service the values describe, the typed key included, without saving anything;
// resumes on the calling thread with the connection tester's line. The environment is read
// only before the first suspension. `clock` times the limit.
[[nodiscard]] QCoro::Task<QString> testConnection(
    const EngineEnvironment& environment, ProviderDescriptor descriptor,
    QMap<QString, QString> values, const MonotonicClock& clock = MonotonicClock::steady());

} // namespace ProviderConfigActions

} // namespace tov
