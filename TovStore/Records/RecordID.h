#pragma once

#include <QString>
#include <QStringView>

// Identifiers of new rows: random UUIDs in upper-case text form (36 characters, hexadecimal
// digits grouped 8-4-4-4-12), the form every id column holds apart from the system project.
namespace tov {

// A fresh random identifier. Any thread.
[[nodiscard]] QString newRecordID();

// Whether `text` is exactly in the form newRecordID() returns (upper-case, no braces).
[[nodiscard]] bool isRecordID(QStringView text);

} // namespace tov
