#include "TovStore/Database/AppDatabase.h"

#include "TovCore/LLM/OutputLanguage.h"
#include "TovStore/Records/AppSettingRecord.h"
#include "TovStore/Records/RecordOperations.h"

namespace tov {

namespace {

OutputLanguage readOutputLanguage(Transaction& transaction) {
  const auto setting =
      fetchRecord<AppSettingRecord>(transaction, AppSettingRecord::outputLanguageKey());
  if (!setting)
    return OutputLanguage::automatic;
  // A text that names no language (another letter case, an empty text) is no error: it
  // reads as auto until the next save overwrites it.
  return fromStored<OutputLanguage>(setting->value).value_or(OutputLanguage::automatic);
}

} // namespace

// Settings kept in the database (AppDatabaseSettings.cpp).
// The output language of model prompts and their output: auto when nothing is saved or the
// saved text names no language. One read; throws DatabaseError or RecordError.
OutputLanguage AppDatabase::outputLanguage() const {
  return read(readOutputLanguage);
}

// Saves the language with `now` as its time, one row per key. One write; throws
// DatabaseError.
void AppDatabase::setOutputLanguage(OutputLanguage language, const QDateTime& now) const {
  const AppSettingRecord setting{
      .key = AppSettingRecord::outputLanguageKey(), .value = toStored(language), .updatedAt = now};
  write([&](Transaction& transaction) { saveRecord(transaction, setting); });
}

// outputLanguage() now, and again after each committed change of appSetting.
ChangeStream<OutputLanguage> AppDatabase::observeOutputLanguage() const {
  return observe(readOutputLanguage);
}

} // namespace tov
