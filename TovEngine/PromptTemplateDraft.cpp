/*
 * Holds the edited state of one prompt template in a single fields struct, filled from a stored
 * record or from a kind alone. Setters change that struct first and emit afterwards, so a slot
 * reading the draft sees the new value. Text inserted by the draft itself also goes through
 * setText(), which keeps its notification in one place. Validation and saving both hand the
 * current fields to the database class, and the presence of an id decides between update and
 * create.
 */
#include "TovEngine/PromptTemplateDraft.h"

#include "TovCore/Notes/BriefingPrompts.h"
#include "TovCore/Outline/OutlinePrompt.h"
#include "TovCore/Support/Text.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/PromptTemplateRecord.h"

namespace tov {

PromptTemplateDraft::PromptTemplateDraft(const PromptTemplateRecord& record,
                                         ResolvedOutputLanguage previewLanguage, QObject* parent)
    : QObject(parent), m_fields{.id = record.id,
                                .kind = record.kind,
                                .name = record.name,
                                .mode = record.mode,
                                .text = record.text,
                                .previewLanguage = previewLanguage} {}

PromptTemplateDraft::PromptTemplateDraft(PromptKind kind, ResolvedOutputLanguage previewLanguage,
                                         QObject* parent)
    : QObject(parent), m_fields{.kind = kind, .previewLanguage = previewLanguage} {}

PromptTemplateDraft::~PromptTemplateDraft() = default;

void PromptTemplateDraft::setName(const QString& name) {
  if (name == m_fields.name)
    return;
  m_fields.name = name;
  Q_EMIT nameChanged();
}

void PromptTemplateDraft::setText(const QString& text) {
  if (text == m_fields.text)
    return;
  m_fields.text = text;
  Q_EMIT textChanged();
}

void PromptTemplateDraft::setMode(PromptMode mode) {
  if (mode != m_fields.mode) {
    m_fields.mode = mode;
    Q_EMIT modeChanged();
  }
  // Replacing the built-in requirements with nothing would leave the model without any.
  if (mode == PromptMode::replace && text::trimmed(m_fields.text).isEmpty())
    setText(builtInTemplate());
}

void PromptTemplateDraft::setPreviewLanguage(std::optional<ResolvedOutputLanguage> language) {
  if (language && *language != m_fields.previewLanguage) {
    m_fields.previewLanguage = *language;
    Q_EMIT previewLanguageChanged();
  }
  // Must follow the assignment above, because builtInTemplate() without arguments reads the stored
  // preview language. It also runs when no language is given or the language is unchanged.
  setText(builtInTemplate());
}

void PromptTemplateDraft::followOutputLanguage(ResolvedOutputLanguage language) {
  if (language == m_fields.previewLanguage)
    return;
  m_fields.previewLanguage = language;
  Q_EMIT previewLanguageChanged();
}

QString PromptTemplateDraft::builtInTemplate() const {
  return builtInTemplate(m_fields.previewLanguage);
}

QString PromptTemplateDraft::builtInTemplate(ResolvedOutputLanguage language) const {
  return builtInTemplate(m_fields.kind, language);
}

QString PromptTemplateDraft::builtInTemplate(PromptKind kind, ResolvedOutputLanguage language) {
  switch (kind) {
  case PromptKind::notes:
    return BriefingPrompts::defaultEditableText(language);
  case PromptKind::outline:
    return OutlinePrompt::builtInTemplate(language);
  }
  return {};
}

std::int64_t PromptTemplateDraft::trimmedTextLength() const {
  // Trims before counting, so "  ab " counts as 2; a character built from several UTF-16 units
  // counts once.
  return text::graphemeCount(text::trimmed(m_fields.text));
}

std::optional<PromptTemplateErrorCase> PromptTemplateDraft::validationError() const {
  // Runs the store's own check and drops its result, since only the thrown case matters here.
  // Exceptions of other types pass through to the caller.
  try {
    (void)AppDatabase::validatePromptTemplate(m_fields.name, m_fields.text);
    return std::nullopt;
  } catch (const PromptTemplateError& error) {
    return error.errorCase();
  }
}

QString PromptTemplateDraft::save(const AppDatabase& database, const QDateTime& now) const {
  // The kind is passed only on creation. This method is const and leaves the draft's id empty
  // after creating, so the caller has to keep the returned id: saving the same draft again creates
  // another template.
  if (m_fields.id) {
    database.updatePromptTemplate(*m_fields.id, m_fields.name, m_fields.mode, m_fields.text, now);
    return *m_fields.id;
  }
  return database.createPromptTemplate(m_fields.kind, m_fields.name, m_fields.mode, m_fields.text, now).id;
}

QString PromptTemplateDraft::message(PromptTemplateErrorCase error) {
  // The store words its own cases for the user already.
  return describe(error);
}

} // namespace tov
