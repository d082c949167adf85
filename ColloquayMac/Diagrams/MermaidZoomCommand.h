#pragma once

#include <QUuid>

namespace tov {

// One press of a zoom button in the zoom window; a fresh id per press, so that a command
// seen again on a later update does not act twice.
struct MermaidZoomCommand {
  enum class Kind { zoomIn, zoomOut, reset };

  QUuid id;
  Kind kind = Kind::reset;

  [[nodiscard]] static MermaidZoomCommand make(Kind kind) {
    return {QUuid::createUuid(), kind};
  }

  friend bool operator==(const MermaidZoomCommand&, const MermaidZoomCommand&) = default;
};

} // namespace tov
