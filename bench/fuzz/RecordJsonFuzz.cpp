// Feeds arbitrary bytes, as the text of a stored JSON column, to every reader of such texts:
// the JSON kit, the record columns of person aliases, todo subtasks and knowledge payloads,
// outline arrays and provider configuration fields. Each may refuse the text only with the
// error it documents (json::JsonError or RecordError); any other exception escapes and the
// fuzzer reports it.
#include "TovCore/Support/Json.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "TovStore/Records/SedimentCandidateRecord.h"
#include "TovStore/Records/TodoRecord.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace tov;

// The record encoded with `column` holding `text` instead, decoded again.
template <class Record>
void decodeWith(const Record& record, const char* column, const QString& text) {
  // Kept by name: a loop over the columns of the temporary would read a destroyed row.
  const StoredRow encoded = encodeRecord(record);
  StoredRow row;
  for (const auto& [name, value] : encoded.columns())
    row.append(name, name == QLatin1String(column) ? ColumnValue(text) : value);
  try {
    (void)decodeRecord<Record>(row);
  } catch (const RecordError&) {
  }
}

const RowOrigin& origin() {
  static const RowOrigin fixed{QStringLiteral("DEVICE"),
                               QDateTime(QDate(2025, 3, 7), QTime(9, 5), Qt::UTC),
                               QStringLiteral("00000000-0000-4000-8000-000000000001")};
  return fixed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  try {
    (void)json::parse(bytes);
  } catch (const json::JsonError&) {
  }
  try {
    (void)json::parseOrdered(bytes);
  } catch (const json::JsonError&) {
  }
  (void)outlineArrayTexts(text);
  ProviderConfigRecord config = withOrigin(origin(), ProviderConfigRecord{});
  config.fieldsJSON = text;
  try {
    (void)config.decodeFields();
  } catch (const json::JsonError&) {
  }
  decodeWith(withOrigin(origin(), PersonRecord{.name = QStringLiteral("张三")}), "aliases", text);
  decodeWith(withOrigin(origin(), TodoRecord{.task = QStringLiteral("订机票")}), "subtasks", text);
  decodeWith(withOrigin(origin(), SedimentCandidateRecord{}), "payload", text);
  return 0;
}
