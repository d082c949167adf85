#pragma once

#include <QString>

namespace tov {

// A pending rename of one meeting; the main window opens one rename sheet per `id`.
struct RenameRequest {
  QString id; // the meeting
  QString currentTitle;

  friend bool operator==(const RenameRequest&, const RenameRequest&) = default;
};

} // namespace tov
