/*
 * Takes a random UUID from Qt, whose text has lower-case hex digits, and upper-cases it.
 */
#include "TovStore/RecordID.h"

#include <QUuid>

namespace tov {

QString newRecordID() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace tov
