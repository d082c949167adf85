#include "TovEngine/Recording/StorageFull.h"

#include "TovAudio/AudioFileError.h"
#include "TovStore/Sql/DatabaseError.h"

#include <cerrno>
#include <system_error>

namespace tov {

namespace {

// SQLite's primary result code for "database or disk is full"; the engine does not include
// SQLite's header.
constexpr int sqliteFull = 13;

bool isFullErrno(int code) {
  return code == ENOSPC || code == EDQUOT;
}

// Whether this one failure says the storage is full; its nested failure is not looked at.
bool saysStorageFull(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AudioFileError& e) {
    return e.kind() == AudioFileError::Kind::diskFull;
  } catch (const DatabaseError& e) {
    return e.primaryResultCode() == sqliteFull;
  } catch (const std::system_error& e) {
    const std::error_code code = e.code();
    return (code.category() == std::generic_category() ||
            code.category() == std::system_category()) &&
           isFullErrno(code.value());
  } catch (...) {
    return false;
  }
}

// The failure nested inside `error`, if any.
std::exception_ptr nestedIn(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::nested_exception& e) {
    return e.nested_ptr();
  } catch (...) {
    return nullptr;
  }
}

} // namespace

bool isStorageFullError(const std::exception_ptr& error) {
  // A nested chain is built from the outside in and cannot loop back on itself.
  for (std::exception_ptr current = error; current; current = nestedIn(current)) {
    if (saysStorageFull(current))
      return true;
  }
  return false;
}

} // namespace tov
