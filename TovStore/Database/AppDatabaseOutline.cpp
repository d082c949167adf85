#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Meeting/MeetingTypes.h"
#include "TovCore/Support/Text.h"
#include "TovStore/Database/StoreInternal.h"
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
  return withOrigin({deviceID, now},
                    OutlineStateRecord{.meetingID = meetingID,
                                       .providerConfigID = std::nullopt,
                                       .modelName = QString(),
                                       .memory = QString(),
                                       .processedSegmentIDsJSON = outlineArrayText({}),
                                       .status = OutlineStatus::idle,
                                       .lastError = QString(),
                                       .resolvedLanguage = std::nullopt});
}

QStringList sortedIDs(const QSet<QString>& ids) {
  QStringList sorted(ids.cbegin(), ids.cend());
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
    return text::compareCodePoints(a, b) < 0;
  });
  return sorted;
}

} // namespace

// Replaces the meeting's outline with `state` at `now`, in one write: its state row (made
// by the first outline write, then updated in place) takes the state's memory, processed
// segments and language and the given status, last error, configuration and model; its
// node rows are deleted and written again, ordinals 0 to n-1. Throws MeetingDeletionError
// (notFound) when the meeting is missing or deleted; nothing changes then.
void AppDatabase::saveOutline(const QString& meetingID, const OutlineState& state,
                              OutlineStatus status, const QString& lastError,
                              const std::optional<QString>& providerConfigID,
                              const QString& modelName, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    store::requireLiveMeeting(transaction, meetingID);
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
      insertRecord(transaction,
                   withOrigin({m_deviceID, now},
                              OutlineNodeRecord{.meetingID = meetingID,
                                                .nodeID = node.id,
                                                .ordinal = ordinal++,
                                                .title = node.title,
                                                .anchorMs = node.anchorMs,
                                                .childrenJSON = outlineArrayText(node.children)}));
  });
}

// Sets only the status, last error and update time of the meeting's state row (made empty
// when missing); nodes stay. Throws as saveOutline().
void AppDatabase::setOutlineStatus(const QString& meetingID, OutlineStatus status,
                                   const QString& lastError, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    store::requireLiveMeeting(transaction, meetingID);
    OutlineStateRecord row = stateRowToWrite(transaction, meetingID, m_deviceID, now);
    row.status = status;
    row.lastError = lastError;
    row.updatedAt = now;
    saveRecord(transaction, row);
  });
}

// Starts the meeting's outline afresh: saveOutline() of the empty state, status idle, no
// error, configuration or model. The state row keeps its id and creation time.
void AppDatabase::clearOutline(const QString& meetingID, const QDateTime& now) const {
  saveOutline(meetingID, OutlineState::empty(), OutlineStatus::idle, QString(), std::nullopt,
              QString(), now);
}

// The meeting's outline; none while it has no state row, whatever node rows exist. Deleted
// meetings and marked rows are read too. JSON that does not decode reads as empty.
std::optional<StoredOutline> AppDatabase::fetchStoredOutline(const QString& meetingID) const {
  return read(
      [&](Transaction& transaction) { return store::readStoredOutline(transaction, meetingID); });
}

std::optional<StoredOutline> store::readStoredOutline(Transaction& transaction,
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

// fetchStoredOutline() now and after each commit that changes outline states or nodes.
ChangeStream<std::optional<StoredOutline>> AppDatabase::observeStoredOutline(
    const QString& meetingID) const {
  return observe([meetingID](Transaction& transaction) {
    // Without a state row the nodes are not read; follow them from the first value on.
    transaction.declareObservedTables(
        {QStringLiteral("outlineState"), QStringLiteral("outlineNode")});
    return store::readStoredOutline(transaction, meetingID);
  });
}

// Live meetings with the outline switched on and not being recorded, by start time, that
// have a live non-blank segment the outline has not worked in yet; meetings whose
// outline stopped as partial are left out.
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
      const std::optional<StoredOutline> outline = store::readStoredOutline(transaction, meetingID);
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
