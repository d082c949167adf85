#pragma once

#include "ColloquayMac/Model/ImportSheetState.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tov {

class AppModel;

// The sheet through which audio and video files become meetings: the files with their
// durations or why they are skipped, the project, the speech-to-text service, the library
// and outline switches, then the import's progress and the files that failed. It shows and
// edits the model's `importSheet`, one field at a time, and is open exactly while that is
// set (the main window opens and closes it). Escape, "取消", "好" and closing the window
// run the model's close rule, which refuses while the import runs. Open it window-modal with
// open(). Main thread; the model outlives it.
class ImportSheet : public QDialog {
  Q_OBJECT
public:
  ImportSheet(AppModel& model, std::function<void()> openSettings, QWidget* parent = nullptr);
  ~ImportSheet() override;

  // The chosen project's vocabulary entries (people and hotwords), as startImport takes it.
  [[nodiscard]] std::int64_t vocabularyCount() const { return m_vocabularyCount; }

  // Closes unless an import runs (the model's close rule).
  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void build();
  // Reactions to the model.
  void refresh();
  void projectsChanged();
  void configurationsChanged();
  void refreshVocabularyCount();
  // Writes one change into the model's state; nothing without one.
  void edit(const std::function<void(ImportSheetState&)>& change);
  void createProject();

  void refreshCandidates(const ImportSheetState& state);
  void refreshOptions(const ImportSheetState& state);
  void refreshFailures(const ImportSheetState& state);

  AppModel& m_model;
  std::function<void()> m_openSettings;
  std::int64_t m_vocabularyCount = 0;
  // Whether a language-model configuration existed at the last change.
  bool m_hadLLM = false;
  QList<ImportCandidate> m_shownCandidates;
  QList<ImportFailure> m_shownFailures;

  QLabel* m_title;
  QScrollArea* m_candidateScroll;
  QWidget* m_candidateList;
  QVBoxLayout* m_candidateRows;
  QWidget* m_options;
  QComboBox* m_projectPicker;
  QWidget* m_noConfigRow;
  QComboBox* m_configPicker;
  QWidget* m_switches;
  QCheckBox* m_librarySwitch;
  QLabel* m_librarySummary;
  QCheckBox* m_outlineSwitch;
  QWidget* m_noLLMRow;
  QWidget* m_buttonRow;
  QPushButton* m_cancelButton;
  QPushButton* m_startButton;
  QWidget* m_progressRow;
  QLabel* m_progressText;
  QWidget* m_failureSection;
  QVBoxLayout* m_failureRows;
};

} // namespace tov
