#pragma once

#include "TovCore/Outline/OutlineState.h"
#include "TovStore/Records/OutlineRecord.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tov {

// A meeting's outline as the store hands it back, read in one transaction.
struct StoredOutline {
  OutlineState state;
  OutlineStatus status;
  QString lastError;
  std::optional<QString> providerConfigID;
  QString modelName;
  QDateTime updatedAt;

  friend bool operator==(const StoredOutline&, const StoredOutline&) = default;
};

} // namespace tov
