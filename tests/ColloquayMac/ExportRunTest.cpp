#include "ColloquayMac/Model/ExportError.h"
#include "ColloquayMac/Model/ExportFolderAccess.h"
#include "ColloquayMac/Model/ExportManifest.h"
#include "ColloquayMac/Model/ExportService.h"
#include "ColloquayMac/Model/ExportSourceLoader.h"

#include "ExportLibraryFixture.h"
#include "ExportTestSupport.h"
#include "../TovAudio/AudioTestSupport.h"
#include "support/AsyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>

namespace tov {
namespace {

using test::runToEnd;
using test::StartedMeeting;

class ExportRunTest : public test::ExportLibraryFixture {
protected:
  [[nodiscard]] QString root() const { return m_exportDir.path() + QStringLiteral("/导出"); }
  [[nodiscard]] QString at(const QString& relative) const {
    return root() + QLatin1Char('/') + relative;
  }
  ExportOutcome run(const QList<ExportRequest>& requests, QSettings* defaults = nullptr) {
    const ExportService service(m_database, m_folder.path() + QStringLiteral("/data/Colloquay"));
    return runToEnd(service.exportTask(requests, root(), defaults));
  }

  QTemporaryDir m_exportDir;
  bool m_made = QDir().mkpath(root());
};

TEST_F(ExportRunTest, WritesAsManyFilesAsCountedAndRemovesARenamedMeetingsOldFile) {
  const ExportRequest request{project.id, {first.id(), second.id()}, true, ExportContent::standard()};
  const ExportOutcome outcome = run({request});
  EXPECT_TRUE(outcome.failures.isEmpty());
  EXPECT_EQ(outcome.written.size(), ExportSourceLoader(m_database).countFiles(request));
  for (const QString& path : outcome.written)
    EXPECT_TRUE(QFile::exists(at(path))) << path.toStdString();
  const QString oldFile = QStringLiteral("客户 A/会议/%1 周会.md")
                              .arg(first.meeting.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
  ASSERT_TRUE(outcome.written.contains(oldFile)) << outcome.written.join(u'\n').toStdString();

  database().renameMeeting(first.id(), QStringLiteral("周例会"), MeetingTitleSource::manual,
                           test::instant(100));
  const ExportOutcome again = run({request});
  EXPECT_TRUE(again.failures.isEmpty());
  // In the order of the new paths: "周例会-转写.md" sorts before "周例会.md".
  EXPECT_EQ(again.removed, (QStringList{QString(oldFile).replace(QStringLiteral(".md"),
                                                                 QStringLiteral("-转写.md")),
                                        oldFile}));
  EXPECT_FALSE(QFile::exists(at(oldFile)));
}

// The transcript file carries the corrected text of each segment with its speaker, never
// the text as the service first heard it.
TEST_F(ExportRunTest, TheTranscriptFileHoldsTheCorrectedTextAndTheSpeakers) {
  const ExportOutcome outcome = run({{project.id, {first.id()}, false, {false, false, true, false}}});
  EXPECT_TRUE(outcome.failures.isEmpty());
  ASSERT_EQ(outcome.written.size(), 1);
  const QString transcript = QString::fromUtf8(test::readBytes(at(outcome.written[0])));
  EXPECT_TRUE(transcript.contains(QStringLiteral("** 我：第一句\n"))) << transcript.toStdString();
  EXPECT_TRUE(transcript.contains(QStringLiteral("** 对方：第二句\n"))) << transcript.toStdString();
  EXPECT_LT(transcript.indexOf(QStringLiteral("第一句")), transcript.indexOf(QStringLiteral("第二句")));
}

// Fault mended: when a renamed meeting's old name passed to its namesake, the namesake's
// file replaced the user's edits of the old one without a word. The overwrite is named now.
TEST_F(ExportRunTest, AnEditedFileTakenOverByANamesakeIsNamedAsOverwritten) {
  const StartedMeeting namesake = meetingIn(project.id, QStringLiteral("周会"), 15);
  const ExportRequest request{project.id, {first.id(), namesake.id()}, false, {true, false, false, false}};
  const ExportOutcome outcome = run({request});
  ASSERT_TRUE(outcome.failures.isEmpty());
  ASSERT_EQ(outcome.written.size(), 2);
  const ExportManifest earlier = ExportManifest::read(at(QStringLiteral("客户 A/.colloquay-export.json")));
  // The first of two namesakes gets the plain name, the other one a numbered one.
  const auto shorter = [](const QString& a, const QString& b) { return a.size() < b.size(); };
  const QString plain = *std::min_element(outcome.written.begin(), outcome.written.end(), shorter);
  const QString numbered = *std::max_element(outcome.written.begin(), outcome.written.end(), shorter);
  const QString owner = earlier.files.key({plain, ExportService::sha256Hex(test::readBytes(at(plain)))});
  ASSERT_TRUE(owner.startsWith(QStringLiteral("meeting:")));
  const QByteArray edited = test::readBytes(at(plain)) + "\n我的补充\n";
  test::writeBytes(at(plain), edited);

  database().renameMeeting(owner.mid(8), QStringLiteral("周会（上午）"), MeetingTitleSource::manual,
                           test::instant(100));
  const ExportOutcome again = run({request});
  EXPECT_TRUE(again.failures.isEmpty());
  EXPECT_EQ(again.overwrittenModified, QStringList{plain});
  EXPECT_TRUE(again.keptModified.isEmpty());
  EXPECT_EQ(again.removed, QStringList{numbered});
  const QString other = owner.mid(8) == first.id() ? namesake.id() : first.id();
  EXPECT_EQ(ExportManifest::read(at(QStringLiteral("客户 A/.colloquay-export.json")))
                .files.value(QStringLiteral("meeting:") + other).path,
            plain);
}

// A meeting with recordings gets its audio copied as an M4A file of the recording's length
// (a mic-only meeting: one track); a meeting whose recordings are purged, or a service
// without an audio folder, reports the copy as cleaned up, never passes over it.
TEST_F(ExportRunTest, AudioCopiesAreWrittenOrReportedAsPurged) {
  const QString audioRoot = m_folder.path() + QStringLiteral("/data/Colloquay");
  const QString recording = audioRoot + QLatin1Char('/') + first.recordings[0].relativePath;
  ASSERT_TRUE(QDir().mkpath(QFileInfo(recording).path()));
  test::toolOutput(QStringLiteral("sox"),
                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                    QStringLiteral("-c"), QStringLiteral("1"), recording, QStringLiteral("synth"),
                    QStringLiteral("3"), QStringLiteral("sine"), QStringLiteral("440")});

  const ExportOutcome outcome = run({{project.id, {first.id()}, false, {false, false, true, true}}});
  EXPECT_TRUE(outcome.failures.isEmpty());
  ASSERT_EQ(outcome.written.size(), 2);
  const auto audioCopy = std::find_if(outcome.written.begin(), outcome.written.end(),
                                      [](const QString& path) { return path.endsWith(QStringLiteral(".m4a")); });
  ASSERT_NE(audioCopy, outcome.written.end());
  const double seconds =
      test::toolOutput(QStringLiteral("ffprobe"),
                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                        QStringLiteral("format=duration"), QStringLiteral("-of"),
                        QStringLiteral("default=noprint_wrappers=1:nokey=1"), at(*audioCopy)})
          .toDouble();
  EXPECT_NEAR(seconds, 3.0, 0.1);

  // A recording file that is there but holds no audio fails that copy alone.
  QFile damaged(recording);
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(QByteArray(4096, '\x5a'));
  damaged.close();
  const ExportOutcome broken = run({{project.id, {first.id()}, false, {false, false, true, true}}});
  ASSERT_EQ(broken.failures.size(), 1);
  EXPECT_EQ(broken.failures[0].path, *audioCopy);
  EXPECT_EQ(broken.failures[0].reason, QStringLiteral("无法读取录音文件"));
  EXPECT_NEAR(test::toolOutput(QStringLiteral("ffprobe"),
                               {QStringLiteral("-v"), QStringLiteral("error"),
                                QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                                QStringLiteral("-of"),
                                QStringLiteral("default=noprint_wrappers=1:nokey=1"), at(*audioCopy)})
                  .toDouble(),
              3.0, 0.1);

  const ExportService noRoot(m_database, std::nullopt);
  ExportOutcome purged;
  noRoot.copyAudio(test::audioCopy(QStringLiteral("客户 A/会议/x.m4a"), first.id()), first.id(),
                   root(), purged);
  const ExportService withRoot(m_database, m_folder.path());
  withRoot.copyAudio(test::audioCopy(QStringLiteral("客户 A/会议/y.m4a"), second.id()), second.id(),
                     root(), purged);
  EXPECT_EQ(purged.failures,
            (QList<ExportFailure>{{QStringLiteral("客户 A/会议/x.m4a"), QStringLiteral("录音已被清理")},
                                  {QStringLiteral("客户 A/会议/y.m4a"), QStringLiteral("录音已被清理")}}));
}

// An audio copy smaller than the encoder's output buffer on a full disk fails with the
// disk's reason and leaves the earlier copy as it was.
TEST_F(ExportRunTest, AnAudioCopyOnAFullDiskFailsAndKeepsTheEarlierCopy) {
  const QString recording = m_folder.path() + QStringLiteral("/data/Colloquay/") +
                            first.recordings[0].relativePath;
  ASSERT_TRUE(QDir().mkpath(QFileInfo(recording).path()));
  test::toolOutput(QStringLiteral("sox"),
                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                    QStringLiteral("-c"), QStringLiteral("1"), recording, QStringLiteral("synth"),
                    QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")});
  test::SmallDisk disk;
  if (!disk.mount(root(), "size=256k"))
    GTEST_SKIP() << "mounting a file system needs root";
  const ExportRequest audioOnly{project.id, {first.id()}, false, {false, false, false, true}};
  const ExportOutcome earlier = run({audioOnly});
  ASSERT_TRUE(earlier.failures.isEmpty());
  ASSERT_EQ(earlier.written.size(), 1);
  const QByteArray earlierBytes = test::readBytes(at(earlier.written[0]));
  ASSERT_LT(earlierBytes.size(), 32 * 1024);
  ASSERT_TRUE(test::SmallDisk::fill(root()));

  const ExportOutcome outcome = run({audioOnly});
  EXPECT_TRUE(outcome.written.isEmpty());
  EXPECT_EQ(outcome.failures, (QList<ExportFailure>{{earlier.written[0], QStringLiteral("磁盘空间不足")}}));
  EXPECT_EQ(test::readBytes(at(earlier.written[0])), earlierBytes);
  EXPECT_EQ(QDir(QFileInfo(at(earlier.written[0])).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(ExportRunTest, ARequestThatCannotBeLoadedWritesNothing) {
  EXPECT_THROW(run({{project.id, {first.id()}, false, ExportContent::standard()},
                    {project.id, {elsewhere.id()}, false, ExportContent::standard()}}),
               ExportError);
  EXPECT_TRUE(QDir(root()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Two projects whose names give one folder name are numbered in creation order, and a
// project named by two requests keeps one folder.
TEST_F(ExportRunTest, ProjectsSharingAFolderNameAreNumberedByCreation) {
  const ProjectRecord later = database().createProject(QStringLiteral("客户:A"), QString(), test::instant(200));
  const ExportOutcome outcome = run({{later.id, {}, false, ExportContent::standard()},
                                     {project.id, {}, true, ExportContent::standard()},
                                     {project.id, {first.id()}, false, ExportContent::standard()}});
  EXPECT_TRUE(outcome.failures.isEmpty());
  QSet<QString> folders;
  for (const QString& path : outcome.written)
    folders.insert(path.section(QLatin1Char('/'), 0, 0));
  EXPECT_EQ(folders, QSet<QString>{QStringLiteral("客户 A")});
  EXPECT_TRUE(QFile::exists(at(QStringLiteral("客户 A/.colloquay-export.json"))));
}

// A project's folder does not hang on which projects a run exports: the later of two
// namesakes writes into "客户 A (2)" alone as beside the other, so its files are found again.
TEST_F(ExportRunTest, AProjectKeepsItsFolderNumberAloneAndBesideItsNamesake) {
  // The colon has no place in a file name: the folder name is that of "客户 A".
  const ProjectRecord later = database().createProject(QStringLiteral("客户 A:"), QString(), test::instant(200));
  const QString laterMeeting = meetingIn(later.id, QStringLiteral("周会"), 210).id();
  const auto foldersWritten = [](const ExportOutcome& outcome) {
    QSet<QString> folders;
    for (const QString& path : outcome.written)
      folders.insert(path.section(QLatin1Char('/'), 0, 0));
    return folders;
  };

  const ExportOutcome alone = run({{later.id, {laterMeeting}, false, ExportContent::standard()}});
  EXPECT_TRUE(alone.failures.isEmpty());
  EXPECT_EQ(foldersWritten(alone), QSet<QString>{QStringLiteral("客户 A (2)")});

  const ExportOutcome together = run({{later.id, {laterMeeting}, false, ExportContent::standard()},
                                      {project.id, {first.id()}, false, ExportContent::standard()}});
  EXPECT_TRUE(together.failures.isEmpty());
  EXPECT_EQ(foldersWritten(together),
            (QSet<QString>{QStringLiteral("客户 A"), QStringLiteral("客户 A (2)")}));
  EXPECT_TRUE(together.removed.isEmpty());
  EXPECT_TRUE(together.overwrittenModified.isEmpty());
}

// Saving the default fails for a folder that is gone: the files still fail as they do, the
// old default stays, and the failure comes last.
TEST_F(ExportRunTest, AFailedDefaultFolderSaveIsTheLastFailureAndKeepsTheOldDefault) {
  QSettings settings(m_exportDir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
  settings.setValue(exportFolderKey(), m_exportDir.path());
  ASSERT_TRUE(QDir(root()).removeRecursively());
  const ExportOutcome outcome = run({{project.id, {first.id()}, false, ExportContent::standard()}}, &settings);
  ASSERT_EQ(outcome.failures.size(), 3);
  EXPECT_EQ(outcome.failures[0].reason, QStringLiteral("文件夹不存在"));
  EXPECT_EQ(outcome.failures[2],
            (ExportFailure{QStringLiteral("默认导出文件夹"), QStringLiteral("保存失败：文件夹不存在")}));
  EXPECT_EQ(settings.value(exportFolderKey()).toString(), m_exportDir.path());

  ASSERT_TRUE(QDir().mkpath(root()));
  const ExportOutcome saved = run({{project.id, {first.id()}, false, ExportContent::standard()}}, &settings);
  EXPECT_TRUE(saved.failures.isEmpty());
  EXPECT_EQ(settings.value(exportFolderKey()).toString(), root());
}

} // namespace
} // namespace tov
