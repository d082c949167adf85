#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tov {

class AppModel;
class OnboardingCloudTranscriptionSheet;
class OnboardingHeader;
class OnboardingServiceDrafts;
class OnboardingServiceSection;
struct ProviderConfigRecord;
enum class LocalSpeechModelStatus;

// The onboarding's services step: how recordings are transcribed and, optionally, the
// language model that writes notes and outlines. Edits the flow's drafts, which the flow
// saves when the user finishes; follows the model's stored configurations. With an
// on-device configuration it shows that one instead of the cloud draft: its recognition
// language (written at once) and the sheet that switches to a cloud service.
class OnboardingServicesStep : public QWidget {
  Q_OBJECT
public:
  // `preferredLanguages` decide the on-device language when none is stored.
  OnboardingServicesStep(AppModel& model, OnboardingServiceDrafts& drafts,
                         QStringList preferredLanguages, QWidget* parent = nullptr);
  ~OnboardingServicesStep() override;

  // The first default speech configuration of `configs` that is not the on-device one.
  [[nodiscard]] static std::optional<ProviderConfigRecord> defaultCloudTranscription(
      const QList<ProviderConfigRecord>& configs);

  [[nodiscard]] OnboardingHeader* header() const { return m_header; }
  // None while the on-device configuration stands in for it.
  [[nodiscard]] OnboardingServiceSection* transcriptionSection() const { return m_transcription; }
  // None when the catalog offers no language model.
  [[nodiscard]] OnboardingServiceSection* llmSection() const { return m_llm; }
  // The on-device section and its parts; none without an on-device configuration.
  [[nodiscard]] QGroupBox* onDeviceSection() const { return m_onDevice; }
  // "已就绪", shown while the engine takes the chosen language; none while a cloud service is
  // the default.
  [[nodiscard]] QLabel* readyLabel() const { return m_ready; }
  // What is said in its place where the engine does not take the chosen language ("这台电脑的
  // 本机转写只识别 English"); none while a cloud service is the default.
  [[nodiscard]] QLabel* localStatusLabel() const { return m_localStatus; }
  // Whether the engine has answered for the language shown.
  [[nodiscard]] bool localStatusAnswered() const { return m_localAnswered; }
  [[nodiscard]] QComboBox* languagePicker() const { return m_languagePicker; }
  // The row that leads to the cloud sheet: its title, the default cloud service's name
  // (none without one) and "设置…" / "更改…". None without a language model in the catalog.
  [[nodiscard]] QLabel* cloudRowTitle() const { return m_cloudRowTitle; }
  [[nodiscard]] QLabel* cloudName() const { return m_cloudName; }
  [[nodiscard]] QPushButton* cloudButton() const { return m_cloudButton; }
  // The cloud sheet while it shows.
  [[nodiscard]] OnboardingCloudTranscriptionSheet* cloudSheet() const;
  [[nodiscard]] const QString& language() const { return m_language; }

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void fitHeader();
  void rebuild();
  [[nodiscard]] QGroupBox* makeOnDeviceSection(const QString& localID,
                                               const std::optional<ProviderConfigRecord>& cloud);
  void setLanguage(const QString& language, const QString& localID);
  void refreshLocalStatus();
  // "录音和转写已经能用了…" where recordings are transcribed already, else what a key gives.
  void showSubtitle(bool transcribes);
  void showLocalStatus(LocalSpeechModelStatus status, const QStringList& served);
  void showCloudSheet();

  AppModel& m_model;
  OnboardingServiceDrafts& m_drafts;
  const QStringList m_preferredLanguages;
  QString m_language;
  // What the sections were built for: the on-device id, the default cloud service's id and name.
  QStringList m_shownConfigs;
  OnboardingHeader* m_header;
  QWidget* m_form = nullptr;
  QScrollArea* m_area = nullptr;
  QVBoxLayout* m_formColumn = nullptr;
  OnboardingServiceSection* m_transcription = nullptr;
  OnboardingServiceSection* m_llm = nullptr;
  QGroupBox* m_onDevice = nullptr;
  QLabel* m_ready = nullptr;
  QLabel* m_localStatus = nullptr;
  bool m_localAnswered = false;
  // Whether the on-device engine takes the chosen language: recordings are transcribed free.
  bool m_transcribesFree = false;
  QComboBox* m_languagePicker = nullptr;
  QLabel* m_cloudRowTitle = nullptr;
  QLabel* m_cloudName = nullptr;
  QPushButton* m_cloudButton = nullptr;
  QPointer<OnboardingCloudTranscriptionSheet> m_cloudSheet;
};

} // namespace tov
