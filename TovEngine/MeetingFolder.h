#pragma once

#include "TovCore/Support/Error.h"

#include <QByteArray>
#include <QString>

namespace tov {

enum class MeetingFileErrorCase {
  outsideFolder,  // the path is not a plain relative path, or leads out of the meeting's folder
  unreadable,     // no regular file there, or it cannot be read
};
[[nodiscard]] QString describe(MeetingFileErrorCase value);
using MeetingFileError = CaseError<MeetingFileErrorCase>;

// The audio folder of one meeting, "meetings/<meetingID>" below the data folder. Rows keep
// their files' paths relative to the data folder; a row's path is trusted only where it
// leads to a file inside its own meeting's folder, so that a damaged or crafted row can
// never have another file read (and uploaded) or removed in the meeting's name.
class MeetingFolder {
public:
  MeetingFolder(QString rootDirectory, QString meetingID);

  // "meetings/<meetingID>", relative to the data folder.
  [[nodiscard]] QString relativePath() const;

  // The path, with every symbolic link resolved, of the regular file that `relativePath`
  // names inside this folder (or a folder below it). Any thread; touches only the file
  // system. Throws MeetingFileError: outsideFolder for an empty or absolute path, a path
  // with a "." or ".." step, a meeting id that is no plain folder name, or a path that a
  // symbolic link anywhere on its way leads out of the folder; unreadable when nothing is
  // there or it is not a regular file.
  [[nodiscard]] QString locateFile(const QString& relativePath) const;

  // The whole content of that file, opened without following a symbolic link that may have
  // appeared since it was located. Blocks on the read; throws as locateFile(), and
  // unreadable when the read fails.
  [[nodiscard]] QByteArray readFile(const QString& relativePath) const;

  // Whether `relativePath` names an item inside this folder ("meetings/<meetingID>/..."),
  // by its plain steps alone (no "." or ".." step; links are not looked at here).
  [[nodiscard]] bool contains(const QString& relativePath) const;

  // Removes the regular file that `relativePath` ("meetings/<meetingID>/...") names in this
  // folder. The data folder and its "meetings" folder are followed when they are links;
  // each folder below them is opened without following a link and the file is
  // removed relative to the last one, so neither a link nor a ".." step, nor a link put in
  // place meanwhile, can reach outside. True when the file is gone, also when it (or a
  // folder on its way) was already missing; false for a path outside the folder, a link, a
  // folder or any other item that is not a regular file (all left alone), and for a failed
  // removal. Blocks on the file system; any thread.
  [[nodiscard]] bool removeFile(const QString& relativePath) const;

private:
  QString m_rootDirectory;
  QString m_meetingID;
};

} // namespace tov
