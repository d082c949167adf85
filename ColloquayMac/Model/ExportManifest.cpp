/*
 * Converts the export manifest between its JSON file and a map of entries by file key. Reading is
 * all or nothing: one malformed entry discards the whole manifest, so callers never see part of
 * one.
 */
#include "ColloquayMac/Model/ExportManifest.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/Support/Json.h"

#include <QFile>

namespace tov {

ExportManifest ExportManifest::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QByteArray bytes = file.readAll();
  try {
    const json::Json root = json::parse(std::string_view(bytes.constData(), bytes.size()));
    if (!root.is_object())
      return {};
    const auto version = root.find("version");
    const auto files = root.find("files");
    // The integer test comes first because a JSON 1.0 would compare equal to 1. The end checks
    // must precede the dereferences.
    if (version == root.end() || !version->is_number_integer() || *version != 1 ||
        files == root.end() || !files->is_object())
      return {};
    ExportManifest manifest;
    for (auto it = files->begin(); it != files->end(); ++it) {
      const json::Json& entry = it.value();
      if (!entry.is_object())
        return {};
      const auto entryPath = entry.find("path");
      const auto sha = entry.find("sha256");
      if (entryPath == entry.end() || !entryPath->is_string() || sha == entry.end() ||
          !sha->is_string())
        return {};
      manifest.files.insert(QString::fromStdString(it.key()),
                            {QString::fromStdString(entryPath->get<std::string>()),
                             QString::fromStdString(sha->get<std::string>())});
    }
    return manifest;
  } catch (const std::exception& error) {
    // Only exceptions, such as a syntax error, are logged; a file that cannot be opened or has the
    // wrong shape gives an empty manifest silently.
    qCInfo(modelLog) << "export manifest" << path << "reads as empty:" << error.what();
    return {};
  }
}

QByteArray ExportManifest::encoded() const {
  json::Json files = json::Json::object();
  // The local JSON object hides the member of the same name, hence the explicit this.
  for (auto it = this->files.begin(); it != this->files.end(); ++it)
    files[it.key().toStdString()] = {{"path", it->path.toStdString()},
                                     {"sha256", it->sha256.toStdString()}};
  // Writes the version held in the struct, and read accepts only 1, so a manifest encoded with
  // another version reads back as empty.
  const json::Json root = {{"version", version}, {"files", std::move(files)}};
  return QByteArray::fromStdString(root.dump(2) + "\n");
}

} // namespace tov
