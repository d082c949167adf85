/*
 * Latches the first failure of kind damaged and passes its message to the handler, whether
 * installed before or after.
 */
#include "TovStore/Sql/DamageLatch.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Sql/StoreLog.h"

namespace tov {

void DamageLatch::note(int resultCode, const QString& message) noexcept {
  if (DatabaseError::kindOf(resultCode) != DatabaseError::Kind::damaged || m_set.exchange(true))
    return;
  qCWarning(storeLog) << "SQLite reports the database file damaged:" << message
                      << "; nothing more is written into it";
  std::lock_guard lock(m_mutex);
  m_told = true;
  m_message = message;
  if (m_handler)
    m_handler(m_message);
}

void DamageLatch::onSet(std::function<void(const QString& message)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
  // Tests m_told, not m_set: note() sets m_set before it takes the mutex, when m_message is still
  // empty.
  if (m_told && m_handler)
    m_handler(m_message);
}

} // namespace tov
