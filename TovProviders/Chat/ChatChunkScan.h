#pragma once

#include <QByteArrayView>
#include <QList>

#include <optional>

namespace tov {

struct ChatStreamEvent;

// Reads the payload of a "data:" line when it has the usual chunk shape (an object whose
// "choices" hold a delta with plain "content", "usage"/"error" null or absent) without a
// JSON tree. Gives nothing for any payload it does not fully recognise; what it gives equals
// the full reading (`ChatStreamEvent::parseObjectPayload`).
[[nodiscard]] std::optional<QList<ChatStreamEvent>> scanCommonChunk(QByteArrayView payload);

} // namespace tov
