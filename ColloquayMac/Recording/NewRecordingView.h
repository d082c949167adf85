#pragma once

#include "ColloquayMac/Recording/RecordingWidgets.h"
#include "TovCore/Meeting/MeetingTypes.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace tov {

class AppModel;
class RecordingSession;
class TrackMeters;
struct ProjectRecord;

// The form that starts a recording: capture mode, project, transcription service, library
// and live-outline switches, and level meters that show the incoming audio before the
// start. While it is shown (and a privacy consent is stored) it has the recording session
// monitor a capture of the chosen mode; it stops that capture when it goes away unless a
// recording took it over. The start resolves the chosen service, remembers the project and
// the library choice, and asks the session to start; the main window then shows the live
// view. Main thread.
class NewRecordingView : public QWidget {
  Q_OBJECT
public:
  struct Actions {
    // Opens the settings window.
    std::function<void()> openSettings;
    // Shows the new-project sheet; it calls projectCreated() with the project it made.
    std::function<void()> createProject;
  };

  NewRecordingView(AppModel& model, Actions actions, QWidget* parent = nullptr);
  // Stops the monitoring capture when the session is still monitoring.
  ~NewRecordingView() override;

  // The new-project sheet's save: the new project becomes the form's project.
  void projectCreated(const ProjectRecord& project);

  // The start button's action (Return too, while the button is enabled).
  void startRecording();

  [[nodiscard]] CaptureMode mode() const { return m_mode; }
  void setMode(CaptureMode mode);
  [[nodiscard]] const QString& projectID() const { return m_projectID; }
  [[nodiscard]] const std::optional<QString>& configID() const { return m_configID; }
  [[nodiscard]] const std::optional<QString>& message() const { return m_message; }
  [[nodiscard]] std::int64_t vocabularyCount() const { return m_vocabularyCount; }
  [[nodiscard]] bool useLibrary() const { return m_useLibrary; }
  // What the outline switch shows: the wish, and a language model to do it.
  [[nodiscard]] bool outlineShownOn() const;
  // The hotword support of the chosen configuration; none when unknown or none chosen.
  [[nodiscard]] std::optional<bool> selectedConfigSupportsHotwords() const;
  // Whether what the chosen configuration records stays untranscribed (the on-device service
  // in a language its engine has no model for); none until the engine has answered for it.
  [[nodiscard]] std::optional<bool> untranscribed() const { return m_untranscribed; }
  [[nodiscard]] TrackMeters& meters() const { return *m_meters; }
  [[nodiscard]] QPushButton& startButton() const { return *m_startButton; }

private:
  void build();
  void applyDefaults();
  void refreshVocabularyCount();
  void setProjectID(const QString& projectID);
  void setConfigID(const std::optional<QString>& configID);
  void setMessage(const std::optional<QString>& message);
  // Change handlers of the model's values.
  void newRecordingProjectRequested();
  void projectsChanged();
  void configurationsChanged();
  // Redraw from the state.
  void refreshProjects();
  void refreshConfigurations();
  void refreshUntranscribed();
  void refreshModeTexts();
  void refreshLibrary();
  void refreshOutline();
  void refreshPhase();
  // Level monitoring of the current mode, when a consent is stored.
  void monitor();
  // The form, and the session with its model, may be gone when a start returns.
  static QCoro::Task<void> runMonitoring(QPointer<NewRecordingView> form,
                                         QPointer<RecordingSession> session);

  AppModel& m_model;
  Actions m_actions;

  CaptureMode m_mode = CaptureMode::micOnly;
  std::optional<QString> m_configID;
  std::optional<QString> m_message;
  std::optional<bool> m_untranscribed;
  RecordingWidgets::UntranscribedCheck m_untranscribedCheck{this};
  bool m_outlineEnabled = true;
  QString m_projectID;
  // A project made from the form, until a delivery of the project list holds it: a list
  // read before it was made must not send the form back to another project.
  std::optional<QString> m_createdProjectID;
  bool m_useLibrary = true;
  std::int64_t m_vocabularyCount = 0;
  bool m_monitoring = false;  // a monitoring run is under way

  QAbstractButton* m_micOnlyButton = nullptr;
  QAbstractButton* m_micAndSystemButton = nullptr;
  QLabel* m_modeHint = nullptr;
  QWidget* m_headphonesHint = nullptr;
  QComboBox* m_projectPicker = nullptr;
  QWidget* m_noConfigRow = nullptr;
  QWidget* m_configRow = nullptr;
  QComboBox* m_configPicker = nullptr;
  QWidget* m_untranscribedRow = nullptr;
  QGroupBox* m_librarySection = nullptr;
  QCheckBox* m_librarySwitch = nullptr;
  QLabel* m_librarySummary = nullptr;
  QCheckBox* m_outlineSwitch = nullptr;
  QLabel* m_outlineExplanation = nullptr;
  QWidget* m_noLLMRow = nullptr;
  TrackMeters* m_meters = nullptr;
  QLabel* m_failure = nullptr;
  QPushButton* m_startButton = nullptr;
  QWidget* m_startingIndicator = nullptr;
  QLabel* m_messageLabel = nullptr;
};

} // namespace tov
