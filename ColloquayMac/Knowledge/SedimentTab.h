#pragma once

#include "ColloquayMac/Model/SedimentReviewState.h"
#include "TovCore/Support/CancelToken.h"
#include "TovEngine/SyncRequest.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tov {

class AppModel;
class BusyIndicator;
class CandidateRow;
class PersonCandidateCard;
class SegmentedPicker;
class SyncPreviewSheet;

// The knowledge tab of one meeting: where its extraction stands (with extract, re-extract
// or retry), and while candidates wait, a picker of four groups and the pending candidates
// of one: person cards, or rows with "忽略未选" and the accept button. Follows the meeting's
// knowledge change stream while shown; a new meeting id cancels the subscription, and a
// generation check drops any answer that arrives for the old one. Decisions write the store
// synchronously and offer an undo banner; accepted correction rules become sync requests,
// presented one sheet after the other. Main thread; the runner is awaited on its own thread.
class SedimentTab : public QWidget {
  Q_OBJECT
public:
  using Jump = std::function<void(std::chrono::milliseconds offset)>;

  SedimentTab(AppModel& model, QString meetingID, Jump onJump, QWidget* parent = nullptr);
  ~SedimentTab() override;

  [[nodiscard]] const QString& meetingID() const { return m_meetingID; }
  // Follows another meeting: the old subscription ends, the state starts over.
  void setMeetingID(const QString& meetingID);

  [[nodiscard]] const SedimentReviewState& state() const { return m_state; }
  [[nodiscard]] const QList<SyncRequest>& correctionRequests() const { return m_correctionRequests; }
  // The sheet of the first correction request while it is open.
  [[nodiscard]] SyncPreviewSheet* presentedSheet() const;

  void startExtraction();
  void ignoreAll();
  void ignoreUnchecked();
  void acceptChecked();

Q_SIGNALS:
  // After each delivered value of the change stream has been shown.
  void sedimentDelivered();
  // After an extraction request was answered and applied.
  void extractionRequested();

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void startObserving();
  void stopObserving();
  QCoro::Task<void> observe(std::uint64_t generation, CancelToken token);
  QCoro::Task<void> requestExtraction(std::uint64_t generation,
                                      std::optional<QDateTime> remembered);
  [[nodiscard]] bool readHasNote() const;
  void decide(const QList<SedimentCandidateRecord>& candidates, const QString& message,
              bool accept);
  void handOffCorrections(const QStringList& createdRuleIDs);
  void setCorrectionRequests(QList<SyncRequest> requests);
  void presentFirstRequest();
  void refresh();
  void refreshContent();

  AppModel& m_model;
  QString m_meetingID;
  Jump m_onJump;
  SedimentReviewState m_state;
  QList<SyncRequest> m_correctionRequests;
  // Counts starts of the loading task; an answer of an older start is dropped.
  std::uint64_t m_generation = 0;
  CancelToken m_observing;
  bool m_isObserving = false;

  QLabel* m_statusLine;
  QPushButton* m_headerButton;
  BusyIndicator* m_spinner;
  SegmentedPicker* m_picker;
  QScrollArea* m_scroll;
  QVBoxLayout* m_items;
  QPushButton* m_ignoreAll;
  QLabel* m_hotwordHeader;
  QLabel* m_correctionHeader;
  QWidget* m_actionBar;
  QPushButton* m_ignoreUnchecked;
  QPushButton* m_accept;
  QHash<QString, PersonCandidateCard*> m_cards;
  QHash<QString, CandidateRow*> m_rows;
  QPointer<SyncPreviewSheet> m_sheet;
};

} // namespace tov
