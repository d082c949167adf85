/*
 * Rethrows the held exception to choose its text by type, Error first; `error` must not be null,
 * as std::rethrow_exception requires.
 */
#include "TovEngine/Recording/FailureText.h"

#include "TovCore/Support/Error.h"
#include "TovCore/Support/Localized.h"

namespace tov {

QString failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.description();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return localized("未知错误");
  }
}

} // namespace tov
