#include "ColloquayMac/Recording/TranscriptModel.h"

#include "TovCore/Meeting/ClockText.h"
#include "TovEngine/DisplayTexts.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tov {
namespace {

QVariant rowData(const TranscriptRow& row, int role) {
  switch (role) {
  case Qt::DisplayRole:
    return row.entry.text;
  case TranscriptModel::idRole:
    return row.entry.id;
  case TranscriptModel::startMsRole:
    return QVariant::fromValue<qint64>(row.entry.startMs);
  case TranscriptModel::trackRole:
    return static_cast<int>(row.entry.track);
  case TranscriptModel::clockRole:
    return clockText(row.entry.startMs);
  case TranscriptModel::speakerRole:
    return row.speakerLabel ? QVariant(SpeakerText::display(*row.speakerLabel)) : QVariant();
  default:
    return {};
  }
}

} // namespace

TranscriptModel::TranscriptModel(QObject* parent)
    : KeyedListModel<TranscriptRow>([](const TranscriptRow& row) -> const QString& { return row.entry.id; },
                                    &rowData, parent) {
  // Editable only so that a double click opens the read-only text for selecting.
  setFlags([](const TranscriptRow&) { return Qt::ItemIsEnabled | Qt::ItemIsEditable; });
}

QList<TranscriptRow> TranscriptModel::rowsOf(const std::optional<MeetingSnapshot>& snapshot) {
  if (!snapshot)
    return {};
  const QList<SegmentRecord>& segments = snapshot->segments;
  // A snapshot reads its segments in timeline order; the rows are made in the order found, so
  // that those of a long meeting are not moved once more.
  const std::vector<qsizetype> order = Timeline::order(segments.size(), [&segments](qsizetype at) {
    const SegmentRecord& segment = segments[at];
    return Timeline::Key{segment.startMs, segment.track, &segment.id};
  });
  QList<TranscriptRow> rows;
  rows.reserve(segments.size());
  for (const qsizetype at : order) {
    const SegmentRecord& segment = segments[at];
    rows.append(TranscriptRow{
        TimelineEntry{segment.id, segment.track, segment.startMs, segment.endMs, segment.text},
        segment.speakerLabel});
  }
  return rows;
}

void TranscriptModel::apply(const std::optional<MeetingSnapshot>& snapshot) {
  setRows(rowsOf(snapshot));
}

QList<TimelineEntry> TranscriptModel::entries() const {
  QList<TimelineEntry> entries;
  entries.reserve(rows().size());
  for (const TranscriptRow& row : rows())
    entries.append(row.entry);
  return entries;
}

} // namespace tov
