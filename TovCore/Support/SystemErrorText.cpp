/*
 * Maps an errno value to a short localized phrase through one switch. Codes that come to the same
 * thing for a user share a phrase, as EACCES and EPERM do. A code without a case of its own
 * reaches the default, which puts its number into the text.
 */
#include "TovCore/Support/SystemErrorText.h"

#include "TovCore/Support/Localized.h"

#include <cerrno>

namespace tov {

QString systemErrorText(int code) {
  switch (code) {
  case EROFS:
    return localized("磁盘是只读的");
  case EACCES:
  case EPERM:
    return localized("没有写入权限");
  case ENOSPC:
  case EDQUOT:
    return localized("磁盘空间不足");
  case ENOENT:
    return localized("文件或文件夹不存在");
  case ENOTDIR:
    return localized("路径中有一项是文件，不是文件夹");
  case EISDIR:
    return localized("那里是一个文件夹");
  case EEXIST:
    return localized("那里已有同名的文件或文件夹");
  case EIO:
    return localized("读写磁盘时出错");
  case ENAMETOOLONG:
    return localized("名称太长");
  case ELOOP:
    return localized("路径中的链接太多");
  case EMFILE:
  case ENFILE:
    return localized("同时打开的文件太多");
  case EBUSY:
  case ETXTBSY:
    return localized("正被占用");
  case ENOMEM:
    return localized("内存不足");
  default:
    return localized("系统错误（错误代码 %lld）", static_cast<long long>(code));
  }
}

} // namespace tov
