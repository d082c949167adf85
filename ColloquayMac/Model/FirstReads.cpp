/*
 * Both observations open in the constructor's initializer list, and each take moves its stream out
 * and leaves nullopt, so a second take returns nothing.
 */
#include "ColloquayMac/Model/FirstReads.h"

#include "TovStore/Database/AppDatabase.h"

#include <utility>

namespace tov {

FirstReads::FirstReads(const AppDatabase& database)
    : m_meetings(database.observeMeetings()), m_noteBadges(database.observeNoteBadges()) {}

std::optional<ChangeStream<QList<MeetingRecord>>> FirstReads::takeMeetings() {
  return std::exchange(m_meetings, std::nullopt);
}

std::optional<ChangeStream<NoteBadges>> FirstReads::takeNoteBadges() {
  return std::exchange(m_noteBadges, std::nullopt);
}

} // namespace tov
