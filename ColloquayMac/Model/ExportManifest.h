#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace tov {

// What an export wrote into one project folder, kept there as ".colloquay-export.json":
// by file key, the relative path and the SHA-256 of the bytes written.
struct ExportManifest {
  struct Entry {
    QString path;    // relative to the export folder, "/"-separated, project folder first
    QString sha256;  // 64 lower-case hexadecimal digits

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  int version = 1;
  QMap<QString, Entry> files;

  [[nodiscard]] static QString fileName() { return QStringLiteral(".colloquay-export.json"); }

  // The manifest at `path`; an empty version 1 manifest when the file is missing,
  // unreadable, not JSON of the expected shape, or of another version. Never throws.
  [[nodiscard]] static ExportManifest read(const QString& path);
  // Pretty-printed UTF-8 JSON with sorted member names.
  [[nodiscard]] QByteArray encoded() const;

  friend bool operator==(const ExportManifest&, const ExportManifest&) = default;
};

} // namespace tov
