#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Meeting/MeetingTypes.h"
#include "TovCore/Support/Text.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Records/RecordOperations.h"
#include "TovStore/Values/StoredOutline.h"

#include <algorithm>

namespace tov {

namespace {

std::optional<OutlineStateRecord> fetchStateRow(Transaction& transaction,
                                                const QString& meetingID) {
  QList<OutlineStateRecord> rows = fetchRecordsWhere<OutlineStateRecord>(
      transaction, QStringLiteral("meetingID = ? LIMIT 1"), meetingID);
  if (rows.isEmpty())
    return std::nullopt;
  return std::move(rows.front());
}

// The meeting's state row, or the empty one its first outline write makes.
OutlineStateRecord stateRowToWrite(Transaction& transaction, const QString& meetingID,
                                   const QString& deviceID, const QDateTime& now) {
  if (auto row = fetchStateRow(transaction, meetingID))
    return std::move(*row);
  return OutlineStateRecord{.id = newRecordID(),
                            .createdAt = now,
                            .updatedAt = now,
                            .deletedAt = std::nullopt,
                            .deviceID = deviceID,
                            .meetingID = meetingID,
                            .providerConfigID = std::nullopt,
                            .modelName = QString(),
                            .memory = QString(),
                            .processedSegmentIDsJSON = outlineArrayText({}),
                            .status = OutlineStatus::idle,
                            .lastError = QString(),
                            .resolvedLanguage = std::nullopt};
}

QStringList sortedIDs(const QSet<QString>& ids) {
  QStringList sorted(ids.cbegin(), ids.cend());
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
    return text::compareCodePoints(a, b) < 0;
  });
  return sorted;
}

} // namespace

void AppDatabase::saveOutline(const QString& meetingID, const OutlineState& state,
                              OutlineStatus status, const QString& lastError,
                              const std::optional<QString>& providerConfigID,
                              const QString& modelName, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    requireLiveMeeting(transaction, meetingID);
    OutlineStateRecord row = stateRowToWrite(transaction, meetingID, m_deviceID, now);
    row.providerConfigID = providerConfigID;
    row.modelName = modelName;
    row.memory = state.memory;
    row.processedSegmentIDsJSON = outlineArrayText(sortedIDs(state.processedSegmentIDs));
    row.status = status;
    row.lastError = lastError;
    row.resolvedLanguage = state.resolvedLanguage;
    row.updatedAt = now;
    saveRecord(transaction, row);

    // Marked rows go too: a meeting's node rows are exactly the nodes of its latest save.
    deleteRecords<OutlineNodeRecord>(transaction, QStringLiteral("meetingID = ?"), meetingID);
    std::int64_t ordinal = 0;
    for (const OutlineNode& node : state.nodes)
      insertRecord(transaction, OutlineNodeRecord{.id = newRecordID(),
                                                  .createdAt = now,
                                                  .updatedAt = now,
                                                  .deletedAt = std::nullopt,
                                                  .deviceID = m_deviceID,
                                                  .meetingID = meetingID,
                                                  .nodeID = node.id,
                                                  .ordinal = ordinal++,
                                                  .title = node.title,
                                                  .anchorMs = node.anchorMs,
                                                  .childrenJSON = outlineArrayText(node.children)});
  });
}

void AppDatabase::setOutlineStatus(const QString& meetingID, OutlineStatus status,
                                   const QString& lastError, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    requireLiveMeeting(transaction, meetingID);
    OutlineStateRecord row = stateRowToWrite(transaction, meetingID, m_deviceID, now);
    row.status = status;
    row.lastError = lastError;
    row.updatedAt = now;
    saveRecord(transaction, row);
  });
}

void AppDatabase::clearOutline(const QString& meetingID, const QDateTime& now) const {
  saveOutline(meetingID, OutlineState::empty(), OutlineStatus::idle, QString(), std::nullopt,
              QString(), now);
}

std::optional<StoredOutline> AppDatabase::fetchStoredOutline(const QString& meetingID) const {
  return read([&](Transaction& transaction) { return readStoredOutline(transaction, meetingID); });
}

std::optional<StoredOutline> AppDatabase::readStoredOutline(Transaction& transaction,
                                                            const QString& meetingID) {
  std::optional<OutlineStateRecord> row = fetchStateRow(transaction, meetingID);
  if (!row)
    return std::nullopt;
  const QList<OutlineNodeRecord> nodeRows = fetchRecordsWhere<OutlineNodeRecord>(
      transaction, QStringLiteral("meetingID = ? ORDER BY ordinal"), meetingID);

  OutlineState state;
  state.nodes.reserve(nodeRows.size());
  for (const OutlineNodeRecord& nodeRow : nodeRows)
    state.nodes.append(OutlineNode{.id = nodeRow.nodeID,
                                   .title = nodeRow.title,
                                   .anchorMs = nodeRow.anchorMs,
                                   .children = outlineArrayTexts(nodeRow.childrenJSON).value_or(
                                       QStringList())});
  state.memory = row->memory;
  const QStringList processed =
      outlineArrayTexts(row->processedSegmentIDsJSON).value_or(QStringList());
  state.processedSegmentIDs = QSet<QString>(processed.cbegin(), processed.cend());
  state.resolvedLanguage = row->resolvedLanguage;

  return StoredOutline{.state = std::move(state),
                       .status = row->status,
                       .lastError = std::move(row->lastError),
                       .providerConfigID = std::move(row->providerConfigID),
                       .modelName = std::move(row->modelName),
                       .updatedAt = row->updatedAt};
}

ChangeStream<std::optional<StoredOutline>> AppDatabase::observeStoredOutline(
    const QString& meetingID) const {
  return observe([meetingID](Transaction& transaction) {
    // Without a state row the nodes are not read; follow them from the first value on.
    transaction.declareObservedTables(
        {QStringLiteral("outlineState"), QStringLiteral("outlineNode")});
    return readStoredOutline(transaction, meetingID);
  });
}

QStringList AppDatabase::fetchMeetingsNeedingOutline() const {
  return read([](Transaction& transaction) {
    QStringList candidates;
    Statement meetings = transaction.query(
        QStringLiteral("SELECT id FROM meeting WHERE outlineEnabled <> 0 AND deletedAt IS NULL "
                       "AND status <> ? ORDER BY startedAt"),
        toStored(MeetingStatus::recording));
    while (meetings.step())
      candidates << meetings.text(0);

    QStringList needing;
    for (const QString& meetingID : std::as_const(candidates)) {
      const std::optional<StoredOutline> outline = readStoredOutline(transaction, meetingID);
      if (outline && outline->status == OutlineStatus::partial)
        continue;
      const QSet<QString> processed =
          outline ? outline->state.processedSegmentIDs : QSet<QString>();
      Statement segments = transaction.query(
          QStringLiteral("SELECT id, text FROM segment WHERE meetingID = ? AND deletedAt IS NULL"),
          meetingID);
      while (segments.step()) {
        if (!processed.contains(segments.text(0)) && !text::trimmed(segments.text(1)).isEmpty()) {
          needing << meetingID;
          break;
        }
      }
    }
    return needing;
  });
}

} // namespace tov
