#pragma once

#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Sql/ChangeStream.h"
#include "TovStore/Values/MeetingNotes.h"

#include <QList>

#include <optional>

namespace tov {

class AppDatabase;

// The two longest reads of the start, the meeting list and the note badges, observed as
// soon as the database is ready, so that they run while the rest of the start is built.
// The model's loops take the streams over when they start, each once; a later subscription
// observes afresh. Main thread.
class FirstReads {
public:
  explicit FirstReads(const AppDatabase& database);

  [[nodiscard]] std::optional<ChangeStream<QList<MeetingRecord>>> takeMeetings();
  [[nodiscard]] std::optional<ChangeStream<NoteBadges>> takeNoteBadges();

private:
  std::optional<ChangeStream<QList<MeetingRecord>>> m_meetings;
  std::optional<ChangeStream<NoteBadges>> m_noteBadges;
};

} // namespace tov
