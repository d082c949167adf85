#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace tov {

// What a developer build says about itself: its commit, branch and build time, read from the
// build information ("ColloquayDevCommit", "ColloquayDevBranch", "ColloquayDevBuildTime").
struct DevBuildInfo {
  QString commit; // never empty
  QString branch;
  QString buildTime;

  // None without a commit that is a non-empty text. A branch that is no text reads
  // "unknown" (an empty one stays empty); a build time that is no text reads empty.
  [[nodiscard]] static std::optional<DevBuildInfo> load(const QVariantMap& info);
  // The non-empty fields in order, joined by " · ".
  [[nodiscard]] QString text() const;

  friend bool operator==(const DevBuildInfo&, const DevBuildInfo&) = default;
};

} // namespace tov
