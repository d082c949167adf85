#pragma once

#include "ColloquayMac/Model/StoreFollower.h"
#include "ColloquayMac/Notes/NotesPanelMode.h"
#include "TovStore/Values/MeetingNotes.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QMenu;
class QVBoxLayout;

namespace tov {

namespace Icons {
enum class Symbol;
}

class AppDatabase;
class AppModel;
class NoteEditor;
class RegenerateSheet;

// The notes tab of a meeting: generation progress, the current or a picked version
// rendered, and the commands around them (versions, make current, edit, copy, regenerate,
// continue, cancel, the library switch, the settings). It follows the meeting's stored notes
// and draws one layout per NotesPanelMode; every action goes to the application model and
// comes back through the notes stream or the model's properties. Main thread.
class NotesPanel : public QWidget {
  Q_OBJECT

public:
  NotesPanel(AppModel& model, const MeetingSnapshot& snapshot, QWidget* parent = nullptr);
  ~NotesPanel() override;

  // A new meeting id starts a new subscription (the old notes stay until its first value),
  // drops the picked version and closes an open editor.
  void setSnapshot(const MeetingSnapshot& snapshot);

  [[nodiscard]] NotesPanelMode mode() const;
  // "综合纪要·均衡 · model · date time · source".
  [[nodiscard]] static QString versionLabel(const NoteVersionRecord& version);

  [[nodiscard]] bool isLoaded() const { return m_notes.has_value(); }
  [[nodiscard]] const std::optional<MeetingNotes>& notes() const { return m_notes; }
  [[nodiscard]] const std::optional<QString>& selectedVersionID() const { return m_selectedVersionID; }
  // What the versions menu does: shows that version.
  void selectVersion(const QString& versionID);
  [[nodiscard]] QMenu* versionsMenu() const;
  [[nodiscard]] NoteEditor* editor() const;
  [[nodiscard]] RegenerateSheet* regenerateSheet() const;

Q_SIGNALS:
  // "打开设置": the host opens the settings window.
  void settingsRequested();

private:
  void subscribe();
  void acceptNotes(MeetingNotes notes);
  void refresh();
  void rebuild(const NotesPanelMode& mode);
  void buildGenerating(const NotesPanelMode& mode);
  void showProgress(const NotesPanelMode& mode);
  void buildReady(const NotesPanelMode& mode);
  void buildStopped(const NotesPanelMode& mode);
  // The platform's empty state: a symbol, a title and the actions below them, centred.
  void buildUnavailable(Icons::Symbol symbol, const QString& title, const QList<QWidget*>& actions);
  [[nodiscard]] QWidget* button(const QString& name, const QString& text, std::function<void()> action);
  [[nodiscard]] QCheckBox* libraryToggle();
  void updateLibraryToggle();
  void edit(const NoteVersionRecord& version);
  void editorClosed(bool saved);
  void showRegenerate();
  void makeCurrent(const NoteVersionRecord& version);
  void closeEditor();
  void retire(QWidget* widget);

  AppModel& m_model;
  MeetingSnapshot m_snapshot;
  std::optional<MeetingNotes> m_notes;
  std::optional<QString> m_newestVersionID;
  std::optional<QString> m_selectedVersionID;
  StoreFollower<MeetingNotes> m_notesFollower;

  QVBoxLayout* m_layout = nullptr;
  QWidget* m_body = nullptr;
  std::optional<NotesPanelMode> m_shown;
  QList<NoteVersionRecord> m_shownVersions;  // what the versions menu lists
  QPointer<QMenu> m_versions;
  QPointer<QLabel> m_step;
  QPointer<QProgressBar> m_partsBar;
  QPointer<QLabel> m_receivedChars;
  QPointer<QCheckBox> m_library;
  QPointer<NoteEditor> m_editor;
  QPointer<RegenerateSheet> m_sheet;
  QList<QPointer<QWidget>> m_retired;  // taken out, waiting for their deletion
};

} // namespace tov
