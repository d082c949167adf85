#pragma once

#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"
#include "TovStore/Errors/PromptTemplateError.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

class AppDatabase;
struct PromptTemplateRecord;

// The editable copy of one prompt template (notes or outline): it checks itself by the
// store's rules and limit, so the pane can enable saving and show why not. Each property
// notifies only when its value changes. Main thread only.
class PromptTemplateDraft : public QObject {
  Q_OBJECT
  Q_PROPERTY(std::optional<QString> id READ id CONSTANT)
  Q_PROPERTY(tov::PromptKind kind READ kind CONSTANT)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(tov::PromptMode mode READ mode WRITE setMode NOTIFY modeChanged)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(tov::ResolvedOutputLanguage previewLanguage READ previewLanguage NOTIFY
                 previewLanguageChanged)

public:
  // What two drafts are compared by.
  struct Fields {
    std::optional<QString> id;
    PromptKind kind = PromptKind::notes;
    QString name;
    PromptMode mode = PromptMode::append;
    QString text;
    ResolvedOutputLanguage previewLanguage = ResolvedOutputLanguage::zhHans;

    friend bool operator==(const Fields&, const Fields&) = default;
  };

  // A copy of a stored template.
  PromptTemplateDraft(const PromptTemplateRecord& record, ResolvedOutputLanguage previewLanguage,
                      QObject* parent = nullptr);
  // A new template: no id, no name, append mode, no text.
  PromptTemplateDraft(PromptKind kind, ResolvedOutputLanguage previewLanguage,
                      QObject* parent = nullptr);
  ~PromptTemplateDraft() override;

  [[nodiscard]] const Fields& fields() const { return m_fields; }
  [[nodiscard]] const std::optional<QString>& id() const { return m_fields.id; }
  [[nodiscard]] PromptKind kind() const { return m_fields.kind; }
  [[nodiscard]] const QString& name() const { return m_fields.name; }
  void setName(const QString& name);
  [[nodiscard]] PromptMode mode() const { return m_fields.mode; }
  // Switching to replace with nothing but blanks fills in the built-in template; a text is
  // never changed otherwise.
  void setMode(PromptMode mode);
  [[nodiscard]] const QString& text() const { return m_fields.text; }
  void setText(const QString& text);
  [[nodiscard]] ResolvedOutputLanguage previewLanguage() const { return m_fields.previewLanguage; }
  // Restores the built-in template, in `language` when one is given (which then becomes the
  // preview language), else in the current one; the user's text is discarded.
  void setPreviewLanguage(std::optional<ResolvedOutputLanguage> language);
  // The language that built-in text inserted later comes in; the text stays as it is.
  void followOutputLanguage(ResolvedOutputLanguage language);

  // The built-in template of the draft's kind, in the preview language or in `language`.
  [[nodiscard]] QString builtInTemplate() const;
  [[nodiscard]] QString builtInTemplate(ResolvedOutputLanguage language) const;
  [[nodiscard]] static QString builtInTemplate(PromptKind kind, ResolvedOutputLanguage language);
  // Characters as the user sees them, of the text without blanks at both ends.
  [[nodiscard]] std::int64_t trimmedTextLength() const;
  // emptyName, emptyText or tooLong, in this order of checking.
  [[nodiscard]] std::optional<PromptTemplateErrorCase> validationError() const;
  [[nodiscard]] bool isValid() const { return !validationError(); }

  // Updates the stored template of the id, or creates one of the kind; returns its id.
  // Blocks for the write; throws the store's errors (PromptTemplateError, DatabaseError).
  QString save(const AppDatabase& database, const QDateTime& now) const;

  // The line the pane and the application show for a template error.
  [[nodiscard]] static QString message(PromptTemplateErrorCase error);

Q_SIGNALS:
  void nameChanged();
  void modeChanged();
  void textChanged();
  void previewLanguageChanged();

private:
  Fields m_fields;
};

} // namespace tov
