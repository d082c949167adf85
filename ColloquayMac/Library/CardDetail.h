#pragma once

#include "ColloquayMac/Model/CardEditorState.h"

#include <QWidget>

class QComboBox;
class QPushButton;

namespace tov {

class AppModel;
class LabeledField;
class LabeledTextField;
class SourceMeetingLabel;

// The form of the selected learning card: type, title, summary, reusable line, holder (for
// opinions), tags and its source meeting, with "删除" and "保存". Saves and deletes
// synchronously on the main thread; the page's change stream brings the result.
class CardDetail : public QWidget {
  Q_OBJECT
public:
  CardDetail(AppModel& model, LearningCardRecord card, QWidget* parent = nullptr);
  ~CardDetail() override;

  [[nodiscard]] const CardEditorState& editor() const { return m_editor; }
  [[nodiscard]] const LearningCardRecord& card() const { return m_card; }
  // A new version of the same card: replaces a clean form.
  void setCard(const LearningCardRecord& card);
  void save();

private:
  void showEditor();
  void refreshState();
  void confirmDelete();

  AppModel& m_model;
  LearningCardRecord m_card;
  CardEditorState m_editor;

  QComboBox* m_type;
  LabeledTextField* m_title;
  LabeledTextField* m_summary;
  LabeledTextField* m_reusableLine;
  LabeledTextField* m_holder;
  LabeledTextField* m_tags;
  LabeledField* m_source;
  SourceMeetingLabel* m_sourceLabel;
  QPushButton* m_save;
};

} // namespace tov
