#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Support/Text.h"
#include "TovStore/Errors/PromptTemplateError.h"
#include "TovStore/Records/PromptTemplateRecord.h"
#include "TovStore/Records/RecordOperations.h"

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

QList<PromptTemplateRecord> liveTemplates(Transaction& tx, PromptKind kind) {
  return fetchRecordsWhere<PromptTemplateRecord>(
      tx, u"deletedAt IS NULL AND kind = ? ORDER BY createdAt, id"_s, toStored(kind));
}

// The template `id` while it is live (and of `kind`, when one is given).
PromptTemplateRecord liveTemplate(Transaction& tx, const QString& id,
                                  std::optional<PromptKind> kind = std::nullopt) {
  auto found = fetchRecord<PromptTemplateRecord>(tx, id);
  if (!found || found->deletedAt || (kind && found->kind != *kind))
    throw PromptTemplateError(PromptTemplateError::Case::notFound);
  return std::move(*found);
}

} // namespace

PromptTemplateText AppDatabase::validatePromptTemplate(const QString& name, const QString& text) {
  PromptTemplateText checked{.name = text::trimmed(name), .text = text::trimmed(text)};
  if (checked.name.isEmpty())
    throw PromptTemplateError(PromptTemplateError::Case::emptyName);
  if (checked.text.isEmpty())
    throw PromptTemplateError(PromptTemplateError::Case::emptyText);
  if (text::graphemeCount(checked.text) > PromptCustomization::maxChars)
    throw PromptTemplateError(PromptTemplateError::Case::tooLong);
  return checked;
}

// A new template is never the default. Validation fails before any write.
PromptTemplateRecord AppDatabase::createPromptTemplate(PromptKind kind, const QString& name,
                                                       PromptMode mode, const QString& text,
                                                       const QDateTime& now) const {
  PromptTemplateText checked = validatePromptTemplate(name, text);
  const PromptTemplateRecord created =
      withOrigin({deviceID(), now}, PromptTemplateRecord{.kind = kind,
                                                         .name = std::move(checked.name),
                                                         .mode = mode,
                                                         .text = std::move(checked.text),
                                                         .isDefault = false});
  write([&](Transaction& tx) { insertRecord(tx, created); });
  return created;
}

// Replaces a live template's name, mode and text; notFound when it is missing or deleted.
void AppDatabase::updatePromptTemplate(const QString& id, const QString& name, PromptMode mode,
                                       const QString& text, const QDateTime& now) const {
  PromptTemplateText checked = validatePromptTemplate(name, text);
  write([&](Transaction& tx) {
    PromptTemplateRecord updated = liveTemplate(tx, id);
    updated.name = std::move(checked.name);
    updated.text = std::move(checked.text);
    updated.mode = mode;
    updated.updatedAt = now;
    updateRecord(tx, updated);
  });
}

// Soft-deletes a live template, which stops being the default; anything else is no error
// and changes nothing.
void AppDatabase::deletePromptTemplate(const QString& id, const QDateTime& now) const {
  write([&](Transaction& tx) {
    tx.execute(u"UPDATE promptTemplate SET deletedAt = ?, isDefault = 0, updatedAt = ? "
               "WHERE id = ? AND deletedAt IS NULL"_s,
               now, now, id);
  });
}

// Makes the live template `id` of `kind` its kind's only default, or leaves the kind
// without one when no id is given; notFound (nothing changes) for a missing, deleted or
// other-kind template.
void AppDatabase::setDefaultPromptTemplate(PromptKind kind, const std::optional<QString>& id,
                                           const QDateTime& now) const {
  write([&](Transaction& tx) {
    if (id)
      (void)liveTemplate(tx, *id, kind);
    tx.execute(u"UPDATE promptTemplate SET isDefault = 0, updatedAt = ? WHERE kind = ? AND isDefault = 1"_s,
               now, toStored(kind));
    if (id)
      tx.execute(u"UPDATE promptTemplate SET isDefault = 1, updatedAt = ? WHERE id = ?"_s, now, *id);
  });
}

// The live templates of a kind, oldest first (ties by id).
QList<PromptTemplateRecord> AppDatabase::fetchPromptTemplates(PromptKind kind) const {
  return read([&](Transaction& tx) { return liveTemplates(tx, kind); });
}

// fetchPromptTemplates(kind) now and after each commit that changes promptTemplate.
ChangeStream<QList<PromptTemplateRecord>> AppDatabase::observePromptTemplates(PromptKind kind) const {
  return observe([kind](Transaction& tx) { return liveTemplates(tx, kind); });
}

// The template while it is live, else nothing.
std::optional<PromptTemplateRecord> AppDatabase::fetchPromptCustomization(const QString& id) const {
  auto found = read([&](Transaction& tx) { return fetchRecord<PromptTemplateRecord>(tx, id); });
  if (!found || found->deletedAt)
    return std::nullopt;
  return found;
}

// The default template of the kind as runs use it; nothing when the kind has none.
std::optional<PromptCustomization> AppDatabase::fetchDefaultPromptCustomization(PromptKind kind) const {
  const auto defaults = read([&](Transaction& tx) {
    return fetchRecordsWhere<PromptTemplateRecord>(
        tx, u"deletedAt IS NULL AND kind = ? AND isDefault = 1 LIMIT 1"_s, toStored(kind));
  });
  if (defaults.isEmpty())
    return std::nullopt;
  return defaults.front().customization();
}

} // namespace tov
