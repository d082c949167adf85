#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace tov {

struct ExportNameEntry;

// File and folder names of an export: free of the characters file systems and note tools
// treat specially, never starting with a dot, short enough for any file system, and
// unique in their folder regardless of letter case and normalisation form.
namespace ExportNaming {

// What a name falls back to when nothing is left of its text.
[[nodiscard]] QString fallbackName();
// Names keep at most this many user-perceived characters before a suffix...
inline constexpr qsizetype graphemeLimit = 80;
// ...and at most this many UTF-8 bytes, so that a numbered name with its companion suffix
// and extension stays well under the usual 255-byte limit of a file name.
inline constexpr qsizetype utf8ByteLimit = 200;

// Whether the scalar never appears in a name: / \ : * ? " < > | LF CR # ^ [ ].
[[nodiscard]] bool isForbidden(char32_t scalar);

// A non-empty name without extension, in composed form (NFC), without forbidden
// characters, NUL or explicit direction controls (text::isExplicitDirectionControl).
[[nodiscard]] QString sanitize(QStringView text);

// Earlier creation first; equal instants by identifier in code-point order.
[[nodiscard]] bool creationOrder(const ExportNameEntry& a, const ExportNameEntry& b);
// The same order for any item with a creation instant and an identifier.
[[nodiscard]] bool createdBefore(const QDateTime& aCreatedAt, const QString& aID,
                                 const QDateTime& bCreatedAt, const QString& bID);
template <class Item>
[[nodiscard]] bool createdBefore(const Item& a, const Item& b) {
  return createdBefore(a.createdAt, a.id, b.createdAt, b.id);
}

// One unique name per identifier for the entries of one folder, handed out in creation
// order: the first holder of a name keeps it plain, later ones get " (2)", " (3)", …. A
// name is free only when it and the name followed by each companion suffix are unused,
// compared lower-cased and composed. A repeated identifier maps to its later entry's name.
[[nodiscard]] QHash<QString, QString> assignNames(
    const QList<ExportNameEntry>& entries,
    const std::function<QString(const ExportNameEntry&)>& baseText,
    const QStringList& companionSuffixes);

// Folder names for projects exported side by side, in the order given: each project's
// sanitized name, numbered like item names when an earlier project holds it, so that two
// projects never write into one folder.
[[nodiscard]] QStringList assignFolderNames(const QStringList& projectNames);

} // namespace ExportNaming
} // namespace tov
