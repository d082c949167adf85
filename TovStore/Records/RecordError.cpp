#include "TovStore/Records/RecordError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

namespace {

QString describe(RecordError::Kind kind, const QString& detail) {
  switch (kind) {
  case RecordError::Kind::decoding:
    return localized("数据库中的记录无法读取：") + detail;
  case RecordError::Kind::encoding:
    return localized("记录无法写入数据库：") + detail;
  case RecordError::Kind::notFound:
    return localized("要更新的记录不存在：") + detail;
  }
  return detail;
}

} // namespace

RecordError::RecordError(Kind kind, QString detail)
    : Error(describe(kind, detail)), m_kind(kind), m_detail(std::move(detail)) {
}

} // namespace tov
