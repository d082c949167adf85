#pragma once

#include "TovCore/Notes/NoteForm.h"
#include "TovStore/Records/PromptTemplateRecord.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QPushButton;

namespace tov {

class AppModel;
class SegmentedPicker;
enum class OutputLanguage;

// Collects the choices for writing a meeting's notes again (form, detail, language-model
// service, prompt template, output language) and hands them to the model on "生成", closing
// at once. Built for each presentation: it starts from the host's form and detail, the
// default service, the stored output language and the default notes template. Nothing
// chosen here is stored. Main thread.
class RegenerateSheet : public QDialog {
  Q_OBJECT

public:
  RegenerateSheet(AppModel& model, QString meetingID, NoteForm form, DetailLevel detail,
                  QWidget* parent = nullptr);
  ~RegenerateSheet() override;

  [[nodiscard]] NoteForm form() const;
  [[nodiscard]] DetailLevel detail() const;
  [[nodiscard]] std::optional<QString> configID() const;
  [[nodiscard]] std::optional<QString> templateID() const;
  [[nodiscard]] OutputLanguage outputLanguage() const;
  [[nodiscard]] QPushButton* generateButton() const { return m_generate; }

  // "生成": hands the choices to the model and closes; nothing while no service is chosen.
  void generate();

private:
  void loadChoices();
  void updateGenerate();

  AppModel& m_model;
  QString m_meetingID;
  QList<PromptTemplateRecord> m_templates;
  QComboBox* m_form = nullptr;
  SegmentedPicker* m_detail = nullptr;
  QComboBox* m_config = nullptr;
  QComboBox* m_template = nullptr;
  QComboBox* m_language = nullptr;
  QPushButton* m_generate = nullptr;
};

} // namespace tov
