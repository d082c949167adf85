#pragma once

#include <QString>
#include <QStringView>

namespace tov {

struct ExportMeeting;

namespace ExportPlanner {

struct Context;

// The meeting file: facts in the front matter, then notes, outline and a link to the
// transcript as the content switches ask. `fileName` is the meeting's unique name.
[[nodiscard]] QString renderMeeting(const ExportMeeting& meeting, QStringView fileName,
                                    const Context& context);
// The transcript file: one line per segment in transcript order.
[[nodiscard]] QString renderTranscript(const ExportMeeting& meeting, QStringView fileName,
                                       const Context& context);

} // namespace ExportPlanner
} // namespace tov
