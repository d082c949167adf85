#pragma once

#include "TovCore/Knowledge/SedimentCandidate.h"

#include <QList>

namespace tov {

// What one extraction yields, each list in the order the reply parser produced it.
struct SedimentExtraction {
  QList<PersonCandidate> people;
  QList<TodoCandidate> todos;
  QList<CardCandidate> cards;
  QList<HotwordCandidate> hotwords;
  QList<CorrectionCandidate> corrections;

  [[nodiscard]] static SedimentExtraction empty() { return {}; }
  [[nodiscard]] bool isEmpty() const;

  // Joins the extractions of a note's chunks in order, keeping only the first candidate of
  // each stable key within its group. Nothing is capped.
  [[nodiscard]] static SedimentExtraction merged(const QList<SedimentExtraction>& extractions);

  friend bool operator==(const SedimentExtraction&, const SedimentExtraction&) = default;
};

} // namespace tov
