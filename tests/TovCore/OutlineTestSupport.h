/*
 * Supplies outline tests with segments and filler text, so that a case names only the id, start
 * time and text it cares about.
 */
#pragma once

#include "TovCore/Outline/OutlineModel.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <ostream>

namespace tov::test {

inline OutlineSegment segmentAt(QString id, std::int64_t startMs, QString text,
                                std::optional<QString> speaker = std::nullopt) {
  return OutlineSegment{std::move(id), startMs, startMs + 5000, std::move(speaker), std::move(text), false};
}

// A gap ends where it starts, has no speaker and sets the last flag, which segmentAt leaves false.
inline OutlineSegment gapAt(QString id, std::int64_t startMs, QString text) {
  return OutlineSegment{std::move(id), startMs, startMs, std::nullopt, std::move(text), true};
}

// `count` characters, none of them whitespace, each a separate grapheme.
inline QString characters(qsizetype count, QChar fill = u'字') {
  return QString(count, fill);
}

} // namespace tov::test
