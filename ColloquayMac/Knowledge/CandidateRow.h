#pragma once

#include "TovCore/Knowledge/SedimentPayload.h"
#include "TovStore/Records/SedimentCandidateRecord.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tov {

class DisclosureButton;

// One todo, learning-card, hotword or correction candidate of the knowledge tab: a tick for
// the bulk actions, a one-line summary with a link to its moment of the meeting, and under a
// disclosure an editor of its fields. It owns no data: the tick and every edit go to the tab
// through the callbacks, and the tab gives the current payload back with setPayload(). The
// editor is built the first time the row is opened. Main thread.
class CandidateRow : public QWidget {
  Q_OBJECT
public:
  struct Callbacks {
    std::function<void(bool checked)> setChecked;
    std::function<void(const SedimentPayload& payload)> setPayload;
    std::function<void(std::chrono::milliseconds offset)> jump;
  };

  CandidateRow(SedimentCandidateRecord candidate, bool checked, SedimentPayload payload,
               Callbacks callbacks, QWidget* parent = nullptr);
  ~CandidateRow() override;

  [[nodiscard]] const SedimentCandidateRecord& candidate() const { return m_candidate; }
  [[nodiscard]] const SedimentPayload& payload() const { return m_payload; }
  // Shows the tab's current values; fields being typed in keep their text when it is equal.
  void setChecked(bool checked);
  void setPayload(const SedimentPayload& payload);
  [[nodiscard]] bool isExpanded() const;
  void setExpanded(bool expanded);

private:
  void buildEditor();
  void refreshSummary();
  void refreshEditor();
  void write(SedimentPayload payload);

  SedimentCandidateRecord m_candidate;
  SedimentPayload m_payload;
  Callbacks m_callbacks;
  QCheckBox* m_check;
  DisclosureButton* m_disclosure;
  QLabel* m_title;
  QPushButton* m_timeLink;
  QWidget* m_editor = nullptr;  // built on first opening
  std::function<void()> m_refreshEditor;
};

} // namespace tov
