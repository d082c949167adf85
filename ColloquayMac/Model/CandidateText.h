#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <optional>

namespace tov {

struct SedimentPayload;

// A point of the meeting as a language model writes it ("12:34", "1：02：03"): two or three
// colon-separated runs of ASCII digits, folded as hours, minutes and seconds without upper
// bounds; spaces and tabs around it are allowed. None for anything else or on overflow.
[[nodiscard]] std::optional<std::chrono::milliseconds> parseSourceTime(QStringView text);

// The one-line summary of a candidate row, localized piece by piece.
[[nodiscard]] QString candidateTitle(const SedimentPayload& payload);
// The source time of a todo or card candidate when it is not empty.
[[nodiscard]] std::optional<QString> candidateSourceTime(const SedimentPayload& payload);

// A todo candidate's steps, one per line, and back: the text split at line feeds with empty
// lines dropped; the other lines stay exactly as typed.
[[nodiscard]] QString stepText(const QStringList& steps);
[[nodiscard]] QStringList stepsFromText(QStringView text);

} // namespace tov
