#pragma once

#include "TovStore/Records/PersonRecord.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace tov {

class AppModel;
class NameChoice;

// The sheet that folds one other person of the project into the person shown, or that
// person into the other. One synchronous store write on "合并"; it closes on success and
// then reports the kept record (as stored) and its own copy of the one folded in; on failure
// it stays open with "合并失败".
class MergePersonSheet : public QDialog {
  Q_OBJECT
public:
  using Merged = std::function<void(const PersonRecord& kept, const PersonRecord& absorbed)>;

  MergePersonSheet(AppModel& model, PersonRecord person, QList<PersonRecord> candidates,
                   Merged onMerged, QWidget* parent = nullptr);
  ~MergePersonSheet() override;

  void merge();

private:
  void refresh();
  [[nodiscard]] std::optional<PersonRecord> chosen() const;

  AppModel& m_model;
  PersonRecord m_person;
  QList<PersonRecord> m_candidates;
  Merged m_onMerged;
  std::optional<QString> m_otherID;
  bool m_keepThis = true;

  QComboBox* m_picker;
  QWidget* m_keepChoice;
  NameChoice* m_keepPerson;
  NameChoice* m_keepOther;
  QPushButton* m_merge;
};

} // namespace tov
