/*
 * Reads the developer build's fields from a variant map, with the commit deciding whether there is
 * any information at all, and joins them for display.
 */
#include "ColloquayMac/Model/DevBuildInfo.h"

#include <QStringList>

namespace tov {

namespace {

std::optional<QString> textOf(const QVariantMap& info, const QString& key) {
  const auto found = info.constFind(key);
  // The stored type must be a string; without this test toString would also convert numbers and
  // other values.
  if (found == info.constEnd() || found->typeId() != QMetaType::QString)
    return std::nullopt;
  return found->toString();
}

} // namespace

std::optional<DevBuildInfo> DevBuildInfo::load(const QVariantMap& info) {
  const std::optional<QString> commit = textOf(info, QStringLiteral("ColloquayDevCommit"));
  if (!commit || commit->isEmpty())
    return std::nullopt;
  return DevBuildInfo{
      .commit = *commit,
      .branch = textOf(info, QStringLiteral("ColloquayDevBranch")).value_or(QStringLiteral("unknown")),
      .buildTime = textOf(info, QStringLiteral("ColloquayDevBuildTime")).value_or(QString())};
}

QString DevBuildInfo::text() const {
  QStringList parts;
  // Skipping empty fields avoids a dangling separator when the build time is absent.
  for (const QString& part : {commit, branch, buildTime})
    if (!part.isEmpty())
      parts << part;
  return parts.join(QStringLiteral(" · "));
}

} // namespace tov
