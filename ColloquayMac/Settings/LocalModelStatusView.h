#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace tov {

class BusyIndicator;
class LocalSpeechEngine;
enum class LocalSpeechModelStatus;

// One line of the on-device service's form: whether the speech model of the chosen
// recognition language is installed, and which languages the engine can take at all. The
// model is not downloaded here: where it is missing, the line names the system package
// that installs it. Asks the engine when made and after each change of language; until the
// first answer a small busy indicator shows. Without an engine every language is
// unsupported. Main thread.
class LocalModelStatusView : public QWidget {
  Q_OBJECT
public:
  LocalModelStatusView(QString language, std::shared_ptr<LocalSpeechEngine> engine,
                       QWidget* parent = nullptr);
  ~LocalModelStatusView() override;

  // Asks the engine again; the status shown stays until the answer comes.
  void setLanguage(const QString& language);
  [[nodiscard]] const QString& language() const { return m_language; }

  // None until the first answer.
  [[nodiscard]] const std::optional<LocalSpeechModelStatus>& status() const { return m_status; }
  // The display names of the languages the engine has a model for or could have one for,
  // in the catalog's order; empty until the engine has answered, and without an engine.
  [[nodiscard]] const QStringList& supportedLanguages() const { return m_supported; }
  [[nodiscard]] QLabel* statusLabel() const { return m_statusLabel; }
  [[nodiscard]] QLabel* hintLabel() const { return m_hint; }
  [[nodiscard]] BusyIndicator* busyIndicator() const { return m_busy; }

Q_SIGNALS:
  // An answer of the engine arrived.
  void statusChanged();

private:
  void refresh();
  void findSupportedLanguages();
  void present(std::optional<LocalSpeechModelStatus> status);

  QString m_language;
  std::shared_ptr<LocalSpeechEngine> m_engine;
  std::optional<LocalSpeechModelStatus> m_status;
  QStringList m_supported;
  BusyIndicator* m_busy;
  QLabel* m_statusLabel;
  QLabel* m_hint;
  QLabel* m_languages;
};

// The line that tells `status`: "语音模型：已就绪", "该语言暂不支持本机转写", ...
[[nodiscard]] QString modelStatusText(LocalSpeechModelStatus status);
// Asks `engine` for the model status of `language` and hands it to `apply`, on this thread,
// unless `receiver` has gone by then.
void findModelStatus(QObject* receiver, std::shared_ptr<LocalSpeechEngine> engine,
                     const QString& language, std::function<void(LocalSpeechModelStatus)> apply);
// Asks `engine` which locales of the picker it has a model for and hands them to `apply`, on
// this thread, unless `receiver` has gone by then.
void findServedLanguages(QObject* receiver, std::shared_ptr<LocalSpeechEngine> engine,
                         std::function<void(const QStringList&)> apply);
// What the screens say of those locales: "这台电脑的本机转写只识别 English" where the engine
// serves only some of the picker's languages.
[[nodiscard]] QString servedLanguagesText(const QStringList& localeIDs);

} // namespace tov
