/*
 * Runs the export against real files in a temporary directory, then checks the returned outcome,
 * the bytes on disk and the manifest, a hidden JSON file in the project folder that maps a stable
 * key to the path and SHA-256 digest last written. Many scenarios need two runs in order: the
 * first lays down files and a manifest, the test then edits, links or damages something, and the
 * second has to decide from the recorded digests which old names may be swept. Cases about full or
 * read-only disks mount a small file system over the export root and skip when the mount fails.
 * Digests, error texts and manifest parsing are checked on their own first, since the scenarios
 * lean on them.
 */
#include "ColloquayMac/Model/ExportManifest.h"
#include "ColloquayMac/Model/ExportService.h"
#include "TovCore/Support/Error.h"

#include "ExportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <system_error>

namespace tov {
namespace {

using test::audioCopy;
using test::readBytes;
using test::textFile;
using test::writeBytes;

// Stays the same while the path changes between runs; that is how a second export recognises a
// renamed item instead of seeing a new one.
const QString meetingKey = QStringLiteral("meeting:M1");
const QString oldMeetingPath = QStringLiteral("项目/会议/2025-03-07 周会.md");
const QString newMeetingPath = QStringLiteral("项目/会议/2025-03-07 周会（改）.md");

// GoogleTest builds a new fixture for every test, so no files or manifests pass from one test to
// the next. They do pass between several runs inside one test, which the rename tests depend on.
class ExportFilesTest : public testing::Test {
protected:
  // The root is a subfolder of the temporary directory, not the directory itself. Tests can then
  // place files beside it, such as outside.md, and see whether an export escaped, while cleanup
  // still covers them.
  [[nodiscard]] QString root() const { return m_dir.path() + QStringLiteral("/export"); }
  [[nodiscard]] QString at(const QString& relative) const {
    return root() + QLatin1Char('/') + relative;
  }
  // The manifest sits in the top folder of the exported paths, so 项目/会议/… and 项目/人员/… share one,
  // and 别的/… would have its own. It is read from disk again on each call, so call it after the run
  // whose result is wanted.
  [[nodiscard]] ExportManifest manifest(const QString& folder = QStringLiteral("项目")) const {
    return ExportManifest::read(at(folder + QStringLiteral("/.colloquay-export.json")));
  }
  ExportOutcome run(const QList<ExportFile>& files) {
    return ExportService::exportFiles(files, root());
  }

  // Must be declared before m_made: members are initialised in declaration order, and m_made's
  // initialiser calls root(), which reads m_dir.
  QTemporaryDir m_dir;
  bool m_made = QDir().mkpath(root());
};

TEST(ExportServiceDigest, WritesTheFips180Vectors) {
  // Empty input still has a digest of its own rather than an empty string.
  EXPECT_EQ(ExportService::sha256Hex(QByteArray()),
            QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_EQ(ExportService::sha256Hex("abc"),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(ExportServiceReasons, MapsFileSystemErrorsToTheShortTexts) {
  struct Case {
    int code;
    QString reason;
  };
  // Several codes share one text, for instance EDQUOT and ENOSPC both read as a full disk. ENOLCK
  // stands for a code without a text of its own, which falls back to the system's message.
  const Case cases[] = {
      {EROFS, QStringLiteral("没有写入权限")},  {EACCES, QStringLiteral("没有写入权限")},
      {EPERM, QStringLiteral("没有写入权限")},  {ENOENT, QStringLiteral("文件夹不存在")},
      {ENOTDIR, QStringLiteral("文件夹不存在")}, {ENOSPC, QStringLiteral("磁盘空间不足")},
      {EDQUOT, QStringLiteral("磁盘空间不足")}, {ENOLCK, QString::fromLocal8Bit(std::strerror(ENOLCK))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ExportService::failureReason(std::system_error(c.code, std::generic_category())),
              c.reason);
  }
  // An Error already carries a text meant for the user, so it must come through unchanged.
  EXPECT_EQ(ExportService::failureReason(Error(QStringLiteral("自己的说明"))),
            QStringLiteral("自己的说明"));
}

TEST(ExportManifestFile, ReadsOnlyTheExpectedShapeOfVersionOne) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/m.json");
  ExportManifest written;
  // Only the key, path and digest are set; the version keeps its default, and the equality check
  // below shows that read() accepts that default.
  written.files.insert(meetingKey, {oldMeetingPath, QString(64, QLatin1Char('a'))});
  writeBytes(path, written.encoded());
  EXPECT_EQ(ExportManifest::read(path), written);

  struct Case {
    const char* name;
    QByteArray text;
    // Zero means that the whole manifest reads as empty. No exception is expected, so a bad
    // manifest cannot stop an export.
    int entries;
  };
  // Each rejected text has a single thing wrong. The version 2 case holds a well-formed entry, so
  // the version number alone must turn it away.
  const Case cases[] = {
      {"extra members are ignored",
       R"({"version":1,"more":2,"files":{"k":{"path":"p","sha256":"s","x":1}}})", 1},
      {"version 2", R"({"version":2,"files":{"k":{"path":"p","sha256":"s"}}})", 0},
      {"damaged JSON", R"({"version":1,"files":{"k":)", 0},
      {"missing digest", R"({"version":1,"files":{"k":{"path":"p"}}})", 0},
      {"path of another type", R"({"version":1,"files":{"k":{"path":3,"sha256":"s"}}})", 0},
      {"no files", R"({"version":1})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path, c.text);
    EXPECT_EQ(ExportManifest::read(path).files.size(), c.entries);
  }
  // A file that does not exist reads like an empty manifest, the state of a folder that has never
  // been exported to.
  EXPECT_TRUE(ExportManifest::read(dir.path() + QStringLiteral("/none.json")).files.isEmpty());
}

TEST_F(ExportFilesTest, ASecondRunWithTheSameNamesRewritesEverythingAndSweepsNothing) {
  const QList<ExportFile> files = {
      textFile(oldMeetingPath, QStringLiteral("纪要"), meetingKey),
      textFile(QStringLiteral("项目/人员/张三.md"), QStringLiteral("人"), QStringLiteral("person:P")),
  };
  const ExportOutcome first = run(files);
  EXPECT_TRUE(first.failures.isEmpty());
  // Kept for a byte comparison after the second run. It holds only if the encoding is
  // deterministic, so a time stamp or an unstable key order in the manifest would break this test.
  const QByteArray manifestBytes = readBytes(at(QStringLiteral("项目/.colloquay-export.json")));
  const ExportOutcome second = run(files);
  EXPECT_EQ(second.written, (QStringList{oldMeetingPath, QStringLiteral("项目/人员/张三.md")}));
  EXPECT_TRUE(second.removed.isEmpty());
  EXPECT_TRUE(second.keptModified.isEmpty());
  EXPECT_TRUE(second.overwrittenModified.isEmpty());
  EXPECT_EQ(readBytes(at(QStringLiteral("项目/.colloquay-export.json"))), manifestBytes);
  // The digest covers the UTF-8 bytes that land in the file, not the UTF-16 units of the QString.
  // Hashing anything else would make every untouched file look edited on the next run.
  EXPECT_EQ(manifest().files.value(meetingKey).sha256,
            ExportService::sha256Hex(QStringLiteral("纪要").toUtf8()));
}

// A renamed item's old file goes when it still holds what was written, and stays (listed)
// when the user changed it; either way the key now names the new path.
TEST_F(ExportFilesTest, ARenamedFilesOldCopyIsRemovedUnlessTheUserChangedIt) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "unchanged");
    // Both passes share one fixture, so the files and manifest of the first have to go before the
    // second starts.
    QDir(root()).removeRecursively();
    QDir().mkpath(root());
    ASSERT_TRUE(run({textFile(oldMeetingPath, QStringLiteral("旧"), meetingKey)}).failures.isEmpty());
    // The edit changes the bytes but not the manifest, so the digest on disk no longer matches the
    // recorded one. That mismatch is the only sign of a user's change.
    if (edited)
      writeBytes(at(oldMeetingPath), "用户的修改");
    const ExportOutcome outcome = run({textFile(newMeetingPath, QStringLiteral("新"), meetingKey)});
    EXPECT_EQ(outcome.written, QStringList{newMeetingPath});
    EXPECT_EQ(outcome.removed, edited ? QStringList{} : QStringList{oldMeetingPath});
    EXPECT_EQ(outcome.keptModified, edited ? QStringList{oldMeetingPath} : QStringList{});
    EXPECT_EQ(QFile::exists(at(oldMeetingPath)), edited);
    // Once the entry has moved on, the kept file is no longer named under this key, so a later run
    // treats it as the user's own.
    EXPECT_EQ(manifest().files.value(meetingKey).path, newMeetingPath);
  }
}

// Fault mended: on a file system that tells letter cases apart, a rename that changed only
// the case left the old file for good (the manifest forgot it). It is swept like any other
// old name now, while a swap of two names deletes nothing.
TEST_F(ExportFilesTest, ACaseOnlyRenameSweepsTheOldNameAndASwapOfNamesDeletesNothing) {
  // These two names count as different files only where the file system tells letter cases apart,
  // and the checks below rely on that.
  const QString lower = QStringLiteral("项目/会议/weekly.md");
  const QString upper = QStringLiteral("项目/会议/Weekly.md");
  ASSERT_TRUE(run({textFile(lower, QStringLiteral("a"), meetingKey)}).failures.isEmpty());
  const ExportOutcome caseOnly = run({textFile(upper, QStringLiteral("a"), meetingKey)});
  EXPECT_EQ(caseOnly.removed, QStringList{lower});
  EXPECT_TRUE(caseOnly.keptModified.isEmpty());
  EXPECT_FALSE(QFile::exists(at(lower)));
  EXPECT_EQ(readBytes(at(upper)), "a");
  EXPECT_EQ(manifest().files.value(meetingKey).path, upper);
  // Same kind of rename, but now the old name holds a user's edit, so the sweep has to keep and
  // list it.
  writeBytes(at(upper), "用户的修改");
  const QString shouting = QStringLiteral("项目/会议/WEEKLY.md");
  const ExportOutcome edited = run({textFile(shouting, QStringLiteral("a"), meetingKey)});
  EXPECT_TRUE(edited.removed.isEmpty());
  EXPECT_EQ(edited.keptModified, QStringList{upper});
  EXPECT_EQ(readBytes(at(upper)), "用户的修改");

  const QString a = QStringLiteral("项目/会议/甲.md");
  const QString b = QStringLiteral("项目/会议/乙.md");
  ASSERT_TRUE(run({textFile(a, QStringLiteral("1"), QStringLiteral("meeting:1")),
                   textFile(b, QStringLiteral("2"), QStringLiteral("meeting:2"))})
                  .failures.isEmpty());
  // The old path of meeting:1 is 甲.md, which this run has just written for meeting:2, and the
  // other way round. A sweep that looked only at old entries would delete a fresh file, so paths
  // written in the same run have to be exempt.
  const ExportOutcome swapped = run({textFile(b, QStringLiteral("1"), QStringLiteral("meeting:1")),
                                     textFile(a, QStringLiteral("2"), QStringLiteral("meeting:2"))});
  EXPECT_TRUE(swapped.removed.isEmpty());
  // Each old path now holds the other meeting's text, so its digest differs from the recorded one.
  // Without the exemption both would be listed here as edited by the user.
  EXPECT_TRUE(swapped.keptModified.isEmpty());
  const ExportManifest after = manifest();
  EXPECT_EQ(after.files.value(QStringLiteral("meeting:1")).path, b);
  EXPECT_EQ(after.files.value(QStringLiteral("meeting:2")).path, a);
  EXPECT_EQ(after.files.size(), 3);  // with the first part's meeting
}

TEST_F(ExportFilesTest, ADamagedManifestSweepsNothingAndIsReplaced) {
  ASSERT_TRUE(run({textFile(oldMeetingPath, QStringLiteral("旧"), meetingKey)}).failures.isEmpty());
  // Valid JSON of a version that is not read, so the export knows of no earlier files.
  writeBytes(at(QStringLiteral("项目/.colloquay-export.json")), R"({"version":2,"files":{}})");
  const ExportOutcome outcome = run({textFile(newMeetingPath, QStringLiteral("新"), meetingKey)});
  EXPECT_TRUE(outcome.removed.isEmpty());
  // The old file stays behind as an orphan: without a recorded digest nothing shows that the
  // export wrote it, and keeping it is the choice that loses no data.
  EXPECT_TRUE(QFile::exists(at(oldMeetingPath)));
  EXPECT_EQ(manifest().version, 1);
  EXPECT_EQ(manifest().files.value(meetingKey).path, newMeetingPath);
}

TEST_F(ExportFilesTest, ExportingOneItemKeepsTheOtherEntriesOfTheManifest) {
  const ExportFile person =
      textFile(QStringLiteral("项目/人员/张三.md"), QStringLiteral("人"), QStringLiteral("person:P"));
  ASSERT_TRUE(run({textFile(oldMeetingPath, QStringLiteral("a"), meetingKey), person})
                  .failures.isEmpty());
  // The person is missing from this plan, but absence does not mean deletion. A sweep concerns the
  // keys in the plan, and other entries are carried over into the new manifest.
  ASSERT_TRUE(run({textFile(newMeetingPath, QStringLiteral("b"), meetingKey)}).failures.isEmpty());
  EXPECT_EQ(manifest().files.value(QStringLiteral("person:P")).path, person.path);
  // Two, not three: the meeting's new path replaces its old entry under the same key.
  EXPECT_EQ(manifest().files.size(), 2);
}

TEST_F(ExportFilesTest, AMissingExportFolderFailsEveryFileAndReadsNoManifest) {
  // The root itself is removed, not just its contents. The export creates folders below the root
  // but must not bring back the root, which the last check confirms.
  ASSERT_TRUE(QDir(root()).removeRecursively());
  const QList<ExportFile> files = {textFile(oldMeetingPath, QStringLiteral("a"), meetingKey),
                                   audioCopy(QStringLiteral("项目/会议/周会.m4a"), QStringLiteral("M1"))};
  const ExportOutcome outcome = run(files);
  EXPECT_TRUE(outcome.written.isEmpty());
  // One failure per file, in the order of the plan; the list comparison depends on that order.
  EXPECT_EQ(outcome.failures,
            (QList<ExportFailure>{{oldMeetingPath, QStringLiteral("文件夹不存在")},
                                  {QStringLiteral("项目/会议/周会.m4a"), QStringLiteral("文件夹不存在")}}));
  EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(ExportFilesTest, AnEmptyPlanTouchesNothing) {
  // Only rootPath is named, so the other members keep their defaults, and the comparison also
  // proves that every list is empty.
  EXPECT_EQ(run({}), (ExportOutcome{.rootPath = root()}));
  // The Hidden filter matters: the manifest's name starts with a dot, and a stray one would
  // otherwise go unnoticed.
  EXPECT_TRUE(QDir(root()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(ExportFilesTest, APathClimbingOutOfTheFolderFailsAloneAndWritesNothingOutside) {
  // Resolves step by step: 项目/.. is the export root, and the next .. is the temporary directory,
  // so the target would be outside.md beside the root. The last check looks exactly there.
  const QString climbing = QStringLiteral("项目/../../outside.md");
  const ExportOutcome outcome = run({textFile(climbing, QStringLiteral("x"), QStringLiteral("todo:T")),
                                     textFile(oldMeetingPath, QStringLiteral("a"), meetingKey)});
  EXPECT_EQ(outcome.failures, (QList<ExportFailure>{{climbing, QStringLiteral("路径无效")}}));
  EXPECT_EQ(outcome.written, QStringList{oldMeetingPath});
  EXPECT_FALSE(QFile::exists(m_dir.path() + QStringLiteral("/outside.md")));
}

// Fault mended: a project folder (or a file) that is a link to somewhere else made the
// export write there. Now the folders are resolved first and such a file fails.
TEST_F(ExportFilesTest, WritesNeverFollowALinkOutOfTheExportFolder) {
  const QString elsewhere = m_dir.path() + QStringLiteral("/elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  // QFile::link takes the target first and the link's name second. This one replaces a whole
  // project folder by a link.
  ASSERT_TRUE(QFile::link(elsewhere, at(QStringLiteral("项目"))));
  ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("别的/会议"))));
  // The target victim.md does not exist, so this link dangles. An existence test follows links and
  // would report nothing there, while a plain write through it would create the file elsewhere.
  ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/victim.md"),
                          at(QStringLiteral("别的/会议/周会.md"))));

  const ExportOutcome outcome =
      run({textFile(oldMeetingPath, QStringLiteral("a"), meetingKey),
           textFile(QStringLiteral("别的/会议/周会.md"), QStringLiteral("b"), QStringLiteral("meeting:2"))});
  EXPECT_EQ(outcome.failures,
            (QList<ExportFailure>{{oldMeetingPath, QStringLiteral("路径无效")},
                                  {QStringLiteral("别的/会议/周会.md"), QStringLiteral("路径无效")}}));
  EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Old manifest entries the sweep must leave alone, silently, even when they hash right.
TEST_F(ExportFilesTest, PlantedManifestEntriesAreLeftAlone) {
  // The planted targets are a link to a file, a file behind a linked folder, a path above the
  // root, the manifest itself and a path into another top folder. The last lies inside the export
  // root, so a check against the root alone would let it through.
  const QString outside = m_dir.path() + QStringLiteral("/outside.md");
  writeBytes(outside, "x");
  writeBytes(at(QStringLiteral("项目/会议/真文件.md")), "x");
  ASSERT_TRUE(QFile::link(at(QStringLiteral("项目/会议/真文件.md")), at(QStringLiteral("项目/链接.md"))));
  ASSERT_TRUE(QDir().mkpath(m_dir.path() + QStringLiteral("/far")));
  writeBytes(m_dir.path() + QStringLiteral("/far/f.md"), "x");
  ASSERT_TRUE(QFile::link(m_dir.path() + QStringLiteral("/far"), at(QStringLiteral("项目/远"))));
  writeBytes(at(QStringLiteral("别的/x.md")), "x");

  // The planted files hold this same single letter, so the digest gives the sweep no reason to
  // spare them; the path has to.
  const QString digest = ExportService::sha256Hex("x");
  ExportManifest planted;
  const QStringList paths = {QStringLiteral("项目/链接.md"), QStringLiteral("项目/远/f.md"),
                             QStringLiteral("项目/../../outside.md"),
                             QStringLiteral("项目/.colloquay-export.json"),
                             QStringLiteral("项目/../别的/x.md")};
  QList<ExportFile> files;
  // Each key is recorded at a planted path and exported to a new one, so to the sweep it looks
  // like a renamed item whose old copy is due for removal.
  for (qsizetype i = 0; i < paths.size(); ++i) {
    const QString key = QStringLiteral("card:%1").arg(i);
    planted.files.insert(key, {paths[i], digest});
    files.append(textFile(QStringLiteral("项目/学习卡/%1.md").arg(i), QStringLiteral("c"), key));
  }
  QDir().mkpath(at(QStringLiteral("项目")));
  writeBytes(at(QStringLiteral("项目/.colloquay-export.json")), planted.encoded());
  // The manifest itself must hash as recorded to tempt the sweep.
  planted.files[QStringLiteral("card:3")].sha256 =
      ExportService::sha256Hex(readBytes(at(QStringLiteral("项目/.colloquay-export.json"))));
  writeBytes(at(QStringLiteral("项目/.colloquay-export.json")), planted.encoded());

  const ExportOutcome outcome = run(files);
  EXPECT_TRUE(outcome.failures.isEmpty());
  EXPECT_TRUE(outcome.removed.isEmpty());
  EXPECT_TRUE(outcome.keptModified.isEmpty());
  // Asks about the link itself; QFile::exists would follow it and answer for the target.
  EXPECT_TRUE(QFileInfo(at(QStringLiteral("项目/链接.md"))).isSymLink());
  EXPECT_TRUE(QFile::exists(at(QStringLiteral("项目/会议/真文件.md"))));
  EXPECT_TRUE(QFile::exists(m_dir.path() + QStringLiteral("/far/f.md")));
  EXPECT_TRUE(QFile::exists(outside));
  EXPECT_TRUE(QFile::exists(at(QStringLiteral("别的/x.md"))));
}

// Fault mended: a file the user edited where the export put it was overwritten without a
// word. It is still overwritten, as planned, but the outcome names it.
TEST_F(ExportFilesTest, AFileEditedInPlaceIsOverwrittenAndListed) {
  const QList<ExportFile> files = {
      textFile(oldMeetingPath, QStringLiteral("纪要"), meetingKey),
      textFile(QStringLiteral("项目/人员/张三.md"), QStringLiteral("人"), QStringLiteral("person:P"))};
  ASSERT_TRUE(run(files).failures.isEmpty());
  // The path stays the same, so this is no rename. The edit can only be noticed before the new
  // text replaces it, by comparing the disk with the digest from the earlier run.
  writeBytes(at(oldMeetingPath), "我的笔记");
  const ExportOutcome outcome = run(files);
  EXPECT_EQ(outcome.overwrittenModified, QStringList{oldMeetingPath});
  EXPECT_EQ(readBytes(at(oldMeetingPath)), QStringLiteral("纪要").toUtf8());
  EXPECT_TRUE(outcome.keptModified.isEmpty());
}

TEST_F(ExportFilesTest, AReadOnlyFolderGivesThePermissionText) {
  test::SmallDisk disk;
  QDir(root()).removeRecursively();
  // Root passes ordinary permission bits, so a read-only mount is what makes the write fail here.
  // The error is EROFS, which shares its text with EACCES and EPERM.
  if (!disk.mount(root(), "size=64k", MS_RDONLY))
    GTEST_SKIP() << "mounting a file system needs root";
  const ExportOutcome outcome = run({textFile(oldMeetingPath, QStringLiteral("a"), meetingKey)});
  EXPECT_EQ(outcome.failures,
            (QList<ExportFailure>{{oldMeetingPath, QStringLiteral("没有写入权限")}}));
  EXPECT_TRUE(outcome.written.isEmpty());
}

// A write that fails keeps the file's manifest entry as it was, and its old copy is not
// looked at; the other files and the manifest still go through.
TEST_F(ExportFilesTest, AFullDiskFailsTheFileAndKeepsItsManifestEntry) {
  test::SmallDisk disk;
  QDir(root()).removeRecursively();
  if (!disk.mount(root(), "size=128k"))
    GTEST_SKIP() << "mounting a file system needs root";
  const ExportFile small =
      textFile(QStringLiteral("项目/人员/张三.md"), QStringLiteral("人"), QStringLiteral("person:P"));
  ASSERT_TRUE(run({textFile(oldMeetingPath, QStringLiteral("旧"), meetingKey), small})
                  .failures.isEmpty());
  // 400 * 1024 ASCII characters make 409600 bytes, over three times the 131072 bytes of the disk,
  // so the write fails wherever the small files ended up.
  const ExportFile huge = textFile(newMeetingPath, QString(400 * 1024, QLatin1Char('x')), meetingKey);
  // The failing file goes first, so the small one shows that the run carries on, and that the
  // failed attempt has not used up the disk.
  const ExportOutcome outcome = run({huge, small});
  EXPECT_EQ(outcome.failures, (QList<ExportFailure>{{newMeetingPath, QStringLiteral("磁盘空间不足")}}));
  EXPECT_EQ(outcome.written, QStringList{small.path});
  EXPECT_TRUE(outcome.removed.isEmpty());
  EXPECT_TRUE(QFile::exists(at(oldMeetingPath)));
  EXPECT_FALSE(QFile::exists(at(newMeetingPath)));
  // The entry must keep the old path. Had it moved to the new name, a later successful export
  // would no longer know which old file to sweep.
  EXPECT_EQ(manifest().files.value(meetingKey).path, oldMeetingPath);
}

// Fault mended: a file or a manifest smaller than the toolkit's write buffer was listed as
// written on a full disk, and the earlier file under its name was left empty. Now a write is
// listed only when its bytes are on the disk; a failed one keeps the earlier file as it was.
TEST_F(ExportFilesTest, OnAFullDiskOnlyWhatReachedTheDiskIsListedAndNothingEarlierIsLost) {
  struct Case {
    const char* name;
    int sparePages;  // room for each of the small files in turn, but not for the manifest
    QStringList written;
  };
  QList<ExportFile> files;
  // Forty entries are there to make the manifest large while the files stay tiny; the size checks
  // below confirm it.
  for (int i = 0; i < 40; ++i)
    files.append(textFile(QStringLiteral("项目/人员/人 %1.md").arg(i), QStringLiteral("人"),
                          QStringLiteral("person:%1").arg(i)));
  // Each repeat is 7 bytes in UTF-8, so this file has 420 bytes and, like the others, fits in one
  // page.
  files.append(textFile(oldMeetingPath, QStringLiteral("纪要\n").repeated(60), meetingKey));
  const QString manifestPath = QStringLiteral("项目/.colloquay-export.json");
  QStringList allPaths;
  for (const ExportFile& file : files)
    allPaths.append(file.path);
  // With one spare page every file succeeds only if the room is free again after each replacement;
  // the manifest needs more than one page and fails.
  const Case cases[] = {{"no room at all", 0, {}}, {"room for one page", 1, allPaths}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SmallDisk disk;
    QDir(root()).removeRecursively();
    if (!disk.mount(root(), "size=256k"))
      GTEST_SKIP() << "mounting a file system needs root";
    ASSERT_TRUE(run(files).failures.isEmpty());
    const QByteArray earlierManifest = readBytes(at(manifestPath));
    // Above 4096 bytes the manifest cannot fit in one spare page of that size; the upper bound
    // keeps it among the small files described above this test.
    ASSERT_GT(earlierManifest.size(), 4096);
    ASSERT_LT(earlierManifest.size(), 16 * 1024);
    // A copy, so that files still holds the earlier contents to compare with. The added character
    // changes every file, which tells a real write from a file left as it was.
    QList<ExportFile> changed = files;
    for (ExportFile& file : changed)
      file.content += QStringLiteral("改");
    // Has to follow the first export, which needs the room itself.
    ASSERT_TRUE(test::SmallDisk::fill(root(), c.sparePages));

    const ExportOutcome outcome = run(changed);
    EXPECT_EQ(outcome.written, c.written);
    QList<ExportFailure> failures;
    // Expected failures are gathered in plan order, with the manifest last, as the outcome lists
    // them. Each file must hold either its complete new text or its complete earlier text, never
    // an empty or partial one.
    for (qsizetype i = 0; i < files.size(); ++i) {
      const bool written = c.written.contains(files[i].path);
      if (!written)
        failures.append({files[i].path, QStringLiteral("磁盘空间不足")});
      EXPECT_EQ(readBytes(at(files[i].path)), (written ? changed : files)[i].content.toUtf8())
          << files[i].path.toStdString();
    }
    // When no file was written, no failure is listed for the manifest either.
    if (!c.written.isEmpty())
      failures.append({manifestPath, QStringLiteral("磁盘空间不足")});
    EXPECT_EQ(outcome.failures, failures);
    EXPECT_EQ(readBytes(at(manifestPath)), earlierManifest);
    // Hidden files are counted too, so a temporary file left beside the forty would show up.
    EXPECT_EQ(QDir(at(QStringLiteral("项目/人员"))).entryList(QDir::Files | QDir::Hidden).size(), 40);
  }
}

} // namespace
} // namespace tov
