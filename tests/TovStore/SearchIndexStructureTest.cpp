#include "TovStore/Sql/SearchIndexStructure.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <set>

using namespace tov;

namespace {

// A full-text table in a database file of its own, merged only when the test says so.
class Index {
public:
  Index() {
    EXPECT_EQ(sqlite3_open((m_dir.path() + "/index.sqlite").toUtf8().constData(), &m_db),
              SQLITE_OK);
    execute("PRAGMA journal_mode = WAL");
    execute("CREATE VIRTUAL TABLE fts USING fts5(body, tokenize = 'trigram')");
    execute("INSERT INTO fts(fts, rank) VALUES ('automerge', 0)");
    execute("INSERT INTO fts(fts, rank) VALUES ('crisismerge', 200)");
  }
  ~Index() { sqlite3_close(m_db); }
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  void execute(const QString& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message), SQLITE_OK)
        << sql.toStdString() << ": " << (message ? message : "");
  }
  // One transaction, so one new segment.
  void write(const QStringList& statements) {
    execute("BEGIN");
    for (const QString& statement : statements)
      execute(statement);
    execute("COMMIT");
  }
  // One 'merge' command with a budget of `pages`; the rows it changed.
  std::int64_t merge(int pages) {
    const std::int64_t before = sqlite3_total_changes64(m_db);
    execute(QStringLiteral("INSERT INTO fts(fts, rank) VALUES ('merge', %1)").arg(pages));
    return sqlite3_total_changes64(m_db) - before;
  }
  [[nodiscard]] QByteArray record() const {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(m_db, "SELECT block FROM fts_data WHERE id = ?", -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, SearchIndexStructure::recordID);
    QByteArray block;
    if (sqlite3_step(statement) == SQLITE_ROW)
      block = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                         sqlite3_column_bytes(statement, 0));
    sqlite3_finalize(statement);
    return block;
  }

private:
  QTemporaryDir m_dir;
  sqlite3* m_db = nullptr;
};

// Text that differs from row to row, so that segments span pages and terms repeat.
QString rowText(int row) {
  static const QString words = QStringLiteral("张三说预算下周交付李四负责测试王五整理会议纪要");
  QString text;
  for (int i = 0; i < 40; ++i)
    text += words.at((row * 7 + i * (row % 5 + 1)) % words.size());
  return text + QString::number(row);
}

std::map<std::int64_t, int> pagesByID(const SearchIndexStructure& structure) {
  std::map<std::int64_t, int> pages;
  for (const SearchIndexStructure::Level& level : structure.levels())
    for (const SearchIndexStructure::Segment& segment : level.segments)
      pages[segment.id] = segment.pages;
  return pages;
}

} // namespace

// The store merges the level FTS5 will pick without reaching past it. Through a long run of
// writes (inserts, updates, deletes) and merge commands of one page each, every command
// works on the segments foreseen and leaves every other segment as it was, apart from the
// one it writes; a command foreseen to find nothing changes nothing.
TEST(SearchIndexStructure, ForeseesTheSegmentsEachMergeCommandWorksOn) {
  Index index;
  constexpr int minimumSegments = 4;  // FTS5's default 'usermerge'
  bool sawMergeUnderWay = false;
  bool sawUpperLevel = false;
  bool sawNothingToMerge = false;
  int rows = 0;
  for (int step = 0; step < 240; ++step) {
    QStringList statements;
    for (int row = 0; row < (step % 23 + 1) * 4; ++row, ++rows)
      statements << QStringLiteral("INSERT INTO fts(rowid, body) VALUES (%1, '%2')")
                        .arg(rows)
                        .arg(rowText(rows));
    if (step % 4 == 1)
      statements << QStringLiteral("UPDATE fts SET body = '%1' WHERE rowid = %2")
                        .arg(rowText(rows + 1000))
                        .arg(step * 3 % rows);
    if (step % 9 == 4)
      statements << QStringLiteral("DELETE FROM fts WHERE rowid = %1").arg(step * 5 % rows);
    index.write(statements);

    // Merging less often than writing lets levels fill and merges stay under way.
    for (int command = 0; command < (step % 5 == 0 ? 6 : step % 2); ++command) {
      const auto before = SearchIndexStructure::decode(index.record());
      ASSERT_TRUE(before) << "step " << step;
      const auto next = before->nextMerge(minimumSegments);
      const std::int64_t changed = index.merge(1);
      const auto after = SearchIndexStructure::decode(index.record());
      ASSERT_TRUE(after) << "step " << step;
      if (!next) {
        sawNothingToMerge = true;
        EXPECT_LT(changed, 2) << "step " << step;
        continue;
      }
      SCOPED_TRACE(testing::Message() << "step " << step << ", level " << next->level);
      const SearchIndexStructure::Level& level = before->levels()[next->level];
      sawMergeUnderWay = sawMergeUnderWay || level.merging > 0;
      sawUpperLevel = sawUpperLevel || next->level > 0;
      std::set<std::int64_t> inputs;
      for (int segment = 0; segment < next->segments; ++segment)
        inputs.insert(level.segments[static_cast<std::size_t>(segment)].id);
      // A merge under way writes on into the last segment of the level above.
      std::optional<std::int64_t> output;
      if (level.merging > 0)
        output = before->levels()[next->level + 1].segments.back().id;

      const std::map<std::int64_t, int> pagesBefore = pagesByID(*before);
      const std::map<std::int64_t, int> pagesAfter = pagesByID(*after);
      int inputPagesLeft = 0;
      for (const auto& [id, pages] : pagesBefore) {
        if (inputs.contains(id)) {
          inputPagesLeft += pagesAfter.contains(id) ? pagesAfter.at(id) : 0;
          continue;
        }
        if (id == output)
          continue;
        ASSERT_TRUE(pagesAfter.contains(id)) << "segment " << id << " was merged";
        EXPECT_EQ(pagesAfter.at(id), pages) << "segment " << id;
      }
      EXPECT_EQ(next->pages, [&] {
        int sum = 0;
        for (const std::int64_t id : inputs)
          sum += pagesBefore.at(id);
        return sum;
      }());
      // It merged some of the inputs, or began merging them and stopped at its page.
      const bool isUnderWay = after->levels().size() > next->level &&
                              after->levels()[next->level].merging == next->segments;
      EXPECT_TRUE(inputPagesLeft < next->pages || isUnderWay);
    }
  }
  // The run went through the cases the choice tells apart.
  EXPECT_TRUE(sawMergeUnderWay);
  EXPECT_TRUE(sawUpperLevel);
  EXPECT_TRUE(sawNothingToMerge);
}

namespace {

QByteArray varint(std::uint64_t value) {
  QByteArray groups;
  do {
    groups.prepend(static_cast<char>(value & 0x7f));
    value >>= 7;
  } while (value > 0);
  for (qsizetype i = 0; i + 1 < groups.size(); ++i)
    groups[i] = static_cast<char>(groups[i] | 0x80);
  return groups;
}

QByteArray numbers(std::initializer_list<std::uint64_t> values) {
  QByteArray bytes("\0\0\0\1", 4);  // the cookie
  for (const std::uint64_t value : values)
    bytes += varint(value);
  return bytes;
}

} // namespace

// A record that is not a structure record of the known form gives nothing rather than a
// guess.
TEST(SearchIndexStructure, ARecordOfAnotherFormDecodesToNothing) {
  struct Case {
    const char* name;
    QByteArray record;
    bool decodes;
  };
  // Levels, segments, write counter; per level: merging, segments; per segment: id, first
  // page, last page.
  const Case cases[] = {
      {"well formed", numbers({2, 3, 9, 0, 2, 1, 1, 4, 2, 1, 1, 1, 1, 3, 1, 7}), true},
      {"empty", QByteArray(), false},
      {"cookie only", QByteArray("\0\0\0\1", 4), false},
      {"a level missing", numbers({2, 1, 9, 0, 1, 1, 1, 4}), false},
      {"a segment cut short", numbers({1, 1, 9, 0, 1, 1, 1}), false},
      {"last page before first", numbers({1, 1, 9, 0, 1, 1, 5, 4}), false},
      {"more merging than segments", numbers({1, 1, 9, 2, 1, 1, 1, 4}), false},
      {"segment count disagrees", numbers({1, 2, 9, 0, 1, 1, 1, 4}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto structure = SearchIndexStructure::decode(c.record);
    EXPECT_EQ(structure.has_value(), c.decodes);
  }
  const auto wellFormed = SearchIndexStructure::decode(cases[0].record);
  ASSERT_TRUE(wellFormed);
  ASSERT_EQ(wellFormed->levels().size(), 2U);
  EXPECT_EQ(wellFormed->levels()[0].segments[0].pages, 4);
  EXPECT_EQ(wellFormed->levels()[1].merging, 1);
  EXPECT_EQ(wellFormed->levels()[1].segments[0].pages, 7);

  // At the bounds a record may claim, a merge's pages are counted in full.
  constexpr std::uint64_t widest = 1U << 30;
  const auto huge = SearchIndexStructure::decode(
      numbers({1, 4, 9, 0, 4, 1, 1, widest, 2, 1, widest, 3, 1, widest, 4, 1, widest}));
  ASSERT_TRUE(huge);
  const auto merge = huge->nextMerge(4);
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->pages, qint64{4} * qint64{widest});
}
