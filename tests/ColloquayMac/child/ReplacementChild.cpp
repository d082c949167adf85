// A process that renames "小王" to "王小明" across every meeting of the store at its first
// argument (and in project "A"'s library), as the application's replacement does, says
// "applied" once the store has it all, then with a second argument "undo" takes the rename
// back as the banner's undo does, and waits to be killed. Tests send it SIGKILL, during the
// rename, after it or during its undo.

#include "TovCore/Knowledge/TextReplacer.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Values/ReplacementUndo.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

using namespace tov;

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 2)
    return 2;
  const auto database =
      AppDatabase::open(QString::fromLocal8Bit(argv[1]), QStringLiteral("DEVICE-CHILD"));
  const QList<ReplacementRule> rules{{QStringLiteral("小王"), QStringLiteral("王小明")}};
  const ReplacementUndo undo = database->applyReplacements(
      database->fetchAllMeetingIDs(), rules, {}, NoteSource::nameUpdate,
      LibrarySyncRules{.projectID = QStringLiteral("A"), .rules = rules, .protectedTerms = {}},
      QDateTime::currentDateTimeUtc());
  std::printf("applied\n");
  std::fflush(stdout);
  if (argc > 2 && qstrcmp(argv[2], "undo") == 0)
    database->undoReplacements(undo, QDateTime::currentDateTimeUtc());
  // Until the test's kill: the end of the input never comes.
  int character = 0;
  while ((character = std::getchar()) != EOF) {
  }
  return 0;
}
