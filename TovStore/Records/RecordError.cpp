/*
 * Builds an error's two texts: a localized sentence chosen by kind, and a UTF-8 log line that
 * joins it with the detail.
 */
#include "TovStore/Records/RecordError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

namespace {

QString describe(RecordError::Kind kind) {
  switch (kind) {
  case RecordError::Kind::decoding:
    return localized("数据库中的记录无法读取");
  case RecordError::Kind::encoding:
    return localized("记录无法写入数据库");
  case RecordError::Kind::notFound:
    return localized("要更新的记录不存在");
  }
  Q_UNREACHABLE();
  return {};
}

} // namespace

// m_logText reads m_detail, so it must stay declared after it; keeping the bytes as a member lets
// what() return a pointer that lasts as long as the error.
RecordError::RecordError(Kind kind, QString detail)
    : Error(describe(kind)), m_kind(kind), m_detail(std::move(detail)),
      m_logText((description() + QStringLiteral("：") + m_detail).toUtf8()) {}

} // namespace tov
