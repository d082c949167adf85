/*
 * Words the refusals of three kinds of meeting write, each enum with its own overload of
 * describe(), so the argument's type picks the switch.
 */
#include "TovStore/Errors/MeetingStoreError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

QString describe(MeetingDeletionErrorCase value) {
  switch (value) {
  case MeetingDeletionErrorCase::recording:
    return localized("会议仍在录音");
  case MeetingDeletionErrorCase::notFound:
    return localized("会议不存在或已删除");
  }
  // With no default in the switch, a compiler can warn when a new enumerator lacks its message.
  return {};
}

QString describe(MeetingTitleErrorCase value) {
  switch (value) {
  case MeetingTitleErrorCase::empty:
    return localized("标题不能为空");
  }
  return {};
}

QString describe(ImportedMeetingErrorCase value) {
  switch (value) {
  case ImportedMeetingErrorCase::invalidMeetingID:
    return localized("导入的会议编号无效");
  case ImportedMeetingErrorCase::unsafePath:
    return localized("导入的音频文件不在数据文件夹内");
  }
  return {};
}

} // namespace tov
