#pragma once

#include "ColloquayMac/Library/LibraryPage.h"
#include "TovEngine/SyncRequest.h"
#include "TovStore/Records/CorrectionRuleRecord.h"
#include "TovStore/Records/HotwordRecord.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <variant>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tov {

class AppModel;
class ApplyRulePrompt;
class SyncPreviewSheet;

// The hotwords and correction rules of one project beside the global ones: three lists, a
// form to add a hotword and one to add a rule. A new rule is offered to the meetings already
// transcribed (the prompt, then the sync preview once the prompt has closed). Every change
// is written to the store at once and shown when the library's change stream brings it.
// Failures set the model's error message to a fixed text. Main thread; store calls are
// synchronous.
class VocabularyPage : public LibraryPage {
  Q_OBJECT
public:
  // An entry awaiting the delete confirmation.
  struct Deletion {
    std::variant<HotwordRecord, CorrectionRuleRecord> entry;

    [[nodiscard]] QString id() const;
    // The quoted name the dialog shows: "「term」", or "「from」→「to」".
    [[nodiscard]] QString label() const;
  };

  VocabularyPage(AppModel& model, QString projectID, QWidget* parent = nullptr);
  ~VocabularyPage() override;

  // The user's actions, for tests as for the controls.
  void addHotword();
  void addRule();
  void changeScope(const HotwordRecord& hotword);
  void setRuleEnabled(const CorrectionRuleRecord& rule, bool enabled);
  void setRuleGlobal(const CorrectionRuleRecord& rule, bool isGlobal);
  // Asks for confirmation; "删除" then deletes the entry.
  void askToDelete(Deletion deletion);
  // Looks up the meetings the rule concerns and opens the sync preview for them.
  void applyRule(const CorrectionRuleRecord& rule);

  [[nodiscard]] QComboBox* categoryPicker() const { return m_category; }
  [[nodiscard]] QLineEdit* termField() const { return m_term; }
  [[nodiscard]] QCheckBox* termGlobalSwitch() const { return m_termGlobal; }
  [[nodiscard]] QPushButton* addHotwordButton() const { return m_addHotword; }
  [[nodiscard]] QLineEdit* fromField() const { return m_from; }
  [[nodiscard]] QLineEdit* toField() const { return m_to; }
  [[nodiscard]] QCheckBox* ruleGlobalSwitch() const { return m_ruleGlobal; }
  [[nodiscard]] QPushButton* addRuleButton() const { return m_addRule; }
  [[nodiscard]] const std::optional<Deletion>& deleting() const { return m_deleting; }
  [[nodiscard]] const std::optional<SyncRequest>& syncRequest() const { return m_syncRequest; }

private:
  void libraryChanged() override;
  // The page takes no reveal requests: nothing in it is a revealable item.
  void applyLibraryFocus() override {}
  void refreshButtons();
  void deleteEntry(const Deletion& deletion);
  void saveRule(const CorrectionRuleRecord& rule);
  void offerToApply(const CorrectionRuleRecord& rule);
  [[nodiscard]] QWidget* groupRow(HotwordCategory category, const QList<HotwordRecord>& hotwords);
  [[nodiscard]] QWidget* ruleRow(const CorrectionRuleRecord& rule);

  std::optional<CorrectionRuleRecord> m_applyCandidate;
  std::optional<CorrectionRuleRecord> m_pendingApply;
  std::optional<Deletion> m_deleting;
  std::optional<SyncRequest> m_syncRequest;

  QVBoxLayout* m_projectHotwords;
  QLabel* m_noProjectHotwords;
  QLabel* m_hotwordHint;
  QComboBox* m_category;
  QLineEdit* m_term;
  QCheckBox* m_termGlobal;
  QPushButton* m_addHotword;
  QVBoxLayout* m_projectRules;
  QLabel* m_noProjectRules;
  QLineEdit* m_from;
  QLineEdit* m_to;
  QCheckBox* m_ruleGlobal;
  QPushButton* m_addRule;
  QVBoxLayout* m_globalEntries;
  QLabel* m_noGlobalEntries;
};

} // namespace tov
