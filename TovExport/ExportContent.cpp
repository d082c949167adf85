/*
 * Hashes the four switches together, matching the defaulted equality: equal values hash alike.
 */
#include "TovExport/ExportContent.h"

#include <QHashFunctions>

namespace tov {

size_t qHash(const ExportContent& content, size_t seed) {
  return qHashMulti(seed, content.notes, content.outline, content.transcript, content.audio);
}

} // namespace tov
