#pragma once

#include <QString>
#include <QStringList>

namespace tov {

// What an export is about: one meeting, several meetings, a project's meetings, or a
// project's knowledge library.
struct ExportEntry {
  enum class Kind { meeting, meetings, projectMeetings, projectSediment };

  Kind kind = Kind::meeting;
  QStringList ids; // meeting ids for meeting/meetings, else the one project id

  [[nodiscard]] static ExportEntry meeting(const QString& meetingID) {
    return {Kind::meeting, {meetingID}};
  }
  [[nodiscard]] static ExportEntry meetings(const QStringList& meetingIDs) {
    return {Kind::meetings, meetingIDs};
  }
  [[nodiscard]] static ExportEntry projectMeetings(const QString& projectID) {
    return {Kind::projectMeetings, {projectID}};
  }
  [[nodiscard]] static ExportEntry projectSediment(const QString& projectID) {
    return {Kind::projectSediment, {projectID}};
  }
  friend bool operator==(const ExportEntry&, const ExportEntry&) = default;
};

} // namespace tov
