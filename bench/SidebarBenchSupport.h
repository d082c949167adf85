#pragma once

// One store delivery for the sidebar benchmarks: `count` meetings in five projects, newest
// first as the store gives them, and the next delivery with one new meeting on top, one
// changed status and one deleted.

#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProjectRecord.h"

#include <QList>

namespace tov::bench {

struct SidebarDeliveries {
  QList<ProjectRecord> projects;
  QList<MeetingRecord> before;
  QList<MeetingRecord> after;
};

inline MeetingRecord sidebarMeeting(int i, const QDateTime& base) {
  MeetingRecord m{};
  m.id = QStringLiteral("MEETING-%1").arg(i, 6, 10, QLatin1Char('0'));
  m.createdAt = base.addSecs(i * 3600);
  m.updatedAt = m.createdAt;
  m.deviceID = QStringLiteral("DEVICE");
  m.title = QStringLiteral("周会 %1").arg(i);
  m.startedAt = m.createdAt;
  m.endedAt = m.startedAt.addSecs(1800);
  m.captureMode = CaptureMode::micAndSystem;
  m.status = MeetingStatus::completed;
  m.providerConfigID = QStringLiteral("CONFIG");
  m.projectID = QStringLiteral("PROJECT-%1").arg(i % 5);
  m.source = MeetingSource::recording;
  m.titleSource = MeetingTitleSource::manual;
  return m;
}

inline SidebarDeliveries sidebarDeliveries(int count) {
  const QDateTime base(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
  SidebarDeliveries deliveries;
  for (int p = 0; p < 5; ++p) {
    ProjectRecord project{};
    project.id = QStringLiteral("PROJECT-%1").arg(p);
    project.name = QStringLiteral("项目 %1").arg(p);
    deliveries.projects << project;
  }
  for (int i = count - 1; i >= 0; --i)
    deliveries.before << sidebarMeeting(i, base);
  deliveries.after = deliveries.before;
  deliveries.after.prepend(sidebarMeeting(count, base));
  deliveries.after[10].status = MeetingStatus::interrupted;
  deliveries.after.removeAt(20);
  return deliveries;
}

} // namespace tov::bench
