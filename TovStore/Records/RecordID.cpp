/*
 * Makes upper-case UUID text and checks such text by shape alone, without looking at the UUID's
 * version or variant digits.
 */
#include "TovStore/Records/RecordID.h"

#include <QUuid>

namespace tov {

QString newRecordID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

bool isRecordID(QStringView text) {
  if (text.size() != 36)
    return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    const bool isDash = unit == u'-';
    // Groups of 8, 4, 4 and 4 digits put the dashes at 8, 8+1+4 = 13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (!isDash)
        return false;
    } else if (!((unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'F'))) {
      return false;
    }
  }
  return true;
}

} // namespace tov
