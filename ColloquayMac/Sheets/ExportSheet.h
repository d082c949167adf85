#pragma once

#include "ColloquayMac/Model/ExportScope.h"

#include <QDialog>
#include <QList>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace tov {

class AppModel;
class BusyIndicator;
class ElidedLabel;
class SegmentedPicker;
struct ExportSheetState;

// The export sheet: draws `AppModel::exportSheet` and writes every control's change back
// into it; a change of the request list asks the model for a new count. Closing (cancel,
// Esc, the window's close) asks the model to dismiss, which it refuses while exporting; the
// main window closes the sheet once the model's state is gone. Main thread; opened with
// open() while the model holds a sheet state.
class ExportSheet : public QDialog {
  Q_OBJECT
public:
  explicit ExportSheet(AppModel& model, QWidget* parent = nullptr);
  ~ExportSheet() override;

  void reject() override;

private:
  void refresh();
  // Writes a control's change into the model's state, then recounts when the requests
  // changed.
  void edit(const std::function<void(ExportSheetState&)>& change);
  [[nodiscard]] QCheckBox* addToggle(const QString& objectName, const QString& text,
                                     QLabel** hint = nullptr);

  void rebuildScopePicker(const QList<ExportScope>& scopes);

  AppModel& m_model;
  bool m_offersLanguageModel = false;
  QList<ExportScope> m_drawnScopes;
  QWidget* m_content;
  QWidget* m_scopeRow;
  ElidedLabel* m_scopeLabel;
  QWidget* m_scopePicker;
  QLabel* m_scopePickerTitle;
  // Remade whenever the offered scopes change; none before the first.
  SegmentedPicker* m_scopeSegments = nullptr;
  QCheckBox* m_notes;
  QCheckBox* m_outline;
  QCheckBox* m_transcript;
  QCheckBox* m_audio;
  QCheckBox* m_sediment;
  QLabel* m_sedimentHint;
  QWidget* m_sedimentRow;
  ElidedLabel* m_folder;
  QCheckBox* m_makeDefault;
  BusyIndicator* m_progress;
  QLabel* m_progressText;
  QPushButton* m_cancel;
  QPushButton* m_export;
};

} // namespace tov
