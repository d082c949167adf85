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
  QList<TranscriptRow> rows;
  rows.reserve(snapshot->segments.size());
  for (const SegmentRecord& segment : snapshot->segments)
    rows.append(TranscriptRow{
        TimelineEntry{segment.id, segment.track, segment.startMs, segment.endMs, segment.text},
        segment.speakerLabel});
  const std::vector<qsizetype> order = Timeline::order(
      rows.size(), [&rows = std::as_const(rows)](qsizetype at) -> const TimelineEntry& {
        return rows[at].entry;
      });
  // A snapshot reads its segments in timeline order.
  if (std::is_sorted(order.cbegin(), order.cend()))
    return rows;
  std::vector<qsizetype> to(order.size());
  for (size_t place = 0; place < order.size(); ++place)
    to[size_t(order[place])] = qsizetype(place);
  keyed::permute(rows, 0, to);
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
