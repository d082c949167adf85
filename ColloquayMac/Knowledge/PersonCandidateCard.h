#pragma once

#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/SedimentCandidateRecord.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tov {

class AliasField;
class AliasTags;
class AppModel;
class LabeledTextField;

// The review card of one person candidate: who the extraction found, the quotes it rests
// on and the library people it may be; the user may correct name, role, organization and
// aliases, then keep the candidate as a new person, merge it into a match, or ignore it.
// Each decision is one store write on the main thread with an undo banner, or "操作失败：…"
// on failure; the card keeps its mode and texts either way. Edits live only in the card.
class PersonCandidateCard : public QWidget {
  Q_OBJECT
public:
  PersonCandidateCard(AppModel& model, SedimentCandidateRecord candidate, PersonCandidate person,
                      QList<PersonRecord> matches,
                      std::function<void(std::chrono::milliseconds)> onJump,
                      QWidget* parent = nullptr);
  ~PersonCandidateCard() override;

  // The people the tab found for the candidate now.
  void setMatches(QList<PersonRecord> matches);

  [[nodiscard]] bool isEditing() const { return m_editing; }
  [[nodiscard]] const PersonCandidate& draft() const { return m_draft; }
  // What keep and merge send: the draft, with the aliases split from the alias text while
  // editing.
  [[nodiscard]] PersonCandidate currentPayload() const;

  void toggleEditing();
  void keepAsNewPerson();
  void merge(const PersonRecord& person);
  void ignore();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void loadDraft();
  void rebuild();

  AppModel& m_model;
  SedimentCandidateRecord m_candidate;
  PersonCandidate m_person;
  QList<PersonRecord> m_matches;
  std::function<void(std::chrono::milliseconds)> m_onJump;  // kept for the tab; unused here
  bool m_editing = false;
  PersonCandidate m_draft;
  QString m_aliasText;

  QVBoxLayout* m_content;
  QWidget* m_actions;
};

} // namespace tov
