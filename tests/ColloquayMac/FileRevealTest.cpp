// Revealing a file: the freedesktop file manager's ShowItems on the session bus when one
// answers, else the containing folder opened through the desktop services.

#include "ColloquayMac/Model/FileReveal.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace tov {
namespace {

// A file manager on the session bus that records what it was asked to show.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
  QStringList shown;

public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    Q_UNUSED(startupId);
    shown << uris;
  }
};

// Stands in for the desktop's URL opener.
class UrlOpener : public QObject {
  Q_OBJECT
public:
  QList<QUrl> opened;

public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

TEST(FileReveal, AsksTheFileManagerElseOpensTheFolder) {
  REQUIRE_SERVICE(test::Service::secretService);  // the test script's session bus
  test::TemporaryHome home;
  const QString folder = QDir(home.path()).filePath(QStringLiteral("导出 文件夹"));
  QDir().mkpath(folder);
  const QString file = QDir(folder).filePath(QStringLiteral("周会 #1.md"));
  QFile(file).open(QIODevice::WriteOnly);
  UrlOpener opener;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");

  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                      QStringLiteral("fake-file-manager"));
  ASSERT_TRUE(bus.isConnected());
  FakeFileManager manager;
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                 QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  revealInFileManager(file);
  test::processEventsUntil([&] { return !manager.shown.isEmpty(); });
  EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
  EXPECT_TRUE(opener.opened.isEmpty());

  bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
  bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
  struct Case {
    const char* name;
    QString path;
    QString folderOpened;
  };
  const Case cases[] = {
      {"a file: its folder", file, folder},
      {"a folder: itself", folder, folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opener.opened.clear();
    revealInFileManager(c.path);
    test::processEventsUntil([&] { return !opener.opened.isEmpty(); });
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(c.folderOpened)});
  }
  EXPECT_EQ(manager.shown.size(), 1) << "the unregistered file manager was not asked again";
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace
} // namespace tov

#include "FileRevealTest.moc"
