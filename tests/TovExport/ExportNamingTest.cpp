/*
 * Checks how titles become file and folder names: cleaning and shortening a title, then numbering
 * names that clash. Assignment takes entries with an identifier, a title and a creation time,
 * orders them by time and returns the names keyed by identifier. Two names clash when they differ
 * only in letter case or normalisation form, or when one equals the other's companion name. Folder
 * names follow the same clash rule but are numbered in list order and returned as a list.
 */
#include "ExportSamples.h"
#include "TovExport/ExportNameEntry.h"
#include "TovExport/ExportNaming.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tov;
using tov::test::at;
using tov::test::nameEntry;

namespace {

// Repeats a whole piece, which can be several code units long, so the count is in pieces and not
// in QString length. Zero times gives an empty string.
QString repeated(QStringView piece, int times) {
  QString text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

// Assigns names from the raw titles, which assignNames sanitizes itself, and returns them by
// identifier. A companion is a suffix whose combined name is reserved along with the name.
QHash<QString, QString> namesByTitle(const QList<ExportNameEntry>& entries,
                                     const QStringList& companions = {}) {
  return ExportNaming::assignNames(
      entries, [](const ExportNameEntry& entry) { return entry.title; }, companions);
}

} // namespace

TEST(ExportNaming, SanitizesTitlesIntoSafeNames) {
  struct Case {
    const char* name;
    QString input;
    QString expected;
  };
  // Four emoji held together by three zero-width joiners: 11 UTF-16 units, but one user-perceived
  // character.
  const QString family = QStringLiteral("👨‍👩‍👧‍👦");
  // Forbidden characters are dropped, not replaced, and a name left empty gets the fallback.
  // Leading dots go because they would hide the file on Unix-like systems; direction controls must
  // be dropped before that step, or the dot behind one would become the first character. The limit
  // counts user-perceived characters: 79 letters plus the family make 80. Trimming follows the
  // cut, so 79 letters and a space end up as 79. Direction controls are U+202A to U+202E and
  // U+2066 to U+2069, and the neighbours of both ranges are kept.
  const Case cases[] = {
      {"full-width colon stays", QStringLiteral("  周会：第3次  "), QStringLiteral("周会：第3次")},
      {"every forbidden character dropped",
       QStringLiteral("a/b\\c:d*e?f\"g<h>i|j\nk\rl#m^n[o]p"), QStringLiteral("abcdefghijklmnop")},
      {"slash dropped, not replaced", QStringLiteral("周会/复盘"), QStringLiteral("周会复盘")},
      {"empty", QString(), QStringLiteral("未命名")},
      {"spaces only", QStringLiteral("   "), QStringLiteral("未命名")},
      {"forbidden only", QStringLiteral("///"), QStringLiteral("未命名")},
      {"dots only", QStringLiteral("..."), QStringLiteral("未命名")},
      {"leading dot", QStringLiteral(".env"), QStringLiteral("env")},
      {"dots and spaces", QStringLiteral(". . x"), QStringLiteral("x")},
      {"trailing dot stays", QStringLiteral("x."), QStringLiteral("x.")},
      {"dot with a combining mark", QStringLiteral(".\u0301.x"), QStringLiteral("x")},
      {"inner tab stays", QStringLiteral("a\tb"), QStringLiteral("a\tb")},
      {"line feed joins", QStringLiteral("A\nB"), QStringLiteral("AB")},
      {"line separator stays inside", QStringLiteral("A\u2028B"), QStringLiteral("A\u2028B")},
      {"ideographic spaces trimmed", QStringLiteral("\u3000周会\u3000"), QStringLiteral("周会")},
      {"100 letters keep 80", repeated(u"x", 100), repeated(u"x", 80)},
      {"cut space trimmed", repeated(u"a", 79) + QStringLiteral(" abc"), repeated(u"a", 79)},
      {"an emoji family is one character",
       repeated(u"a", 79) + family + QStringLiteral("zz"), repeated(u"a", 79) + family},
      {"case kept", QStringLiteral("Notes"), QStringLiteral("Notes")},
      {"NUL dropped", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), QStringLiteral("ab")},
      {"an override that turns the name around dropped", QStringLiteral("报告\u202Egnp.exe"),
       QStringLiteral("报告gnp.exe")},
      {"every embedding, override and isolate dropped",
       QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j"),
       QStringLiteral("abcdefghij")},
      {"controls only", QStringLiteral("\u2067\u202E"), QStringLiteral("未命名")},
      {"a dot behind a control still hides nothing", QStringLiteral("\u202E.env"), QStringLiteral("env")},
      {"direction marks stay", QStringLiteral("a\u200Fb\u200E\u061C"), QStringLiteral("a\u200Fb\u200E\u061C")},
      {"the controls' neighbours stay", QStringLiteral("a\u2029b\u202Fc\u2065d\u206Ae"),
       QStringLiteral("a\u2029b\u202Fc\u2065d\u206Ae")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExportNaming::sanitize(c.input), c.expected);
  }
}

// 80 user-perceived characters can be far more than the 255 bytes a file name may take:
// names are also cut to 200 UTF-8 bytes, at a character boundary.
TEST(ExportNaming, CapsTheUtf8LengthAtACharacterBoundary) {
  struct Case {
    const char* name;
    QString input;
    QString expected;
  };
  const QString family = QStringLiteral("👨‍👩‍👧‍👦");  // 25 bytes, one character
  const QString marked = QStringLiteral("x\u0301\u0302\u0303");  // 7 bytes, one character
  const QString zalgo = QStringLiteral("a") + repeated(u"\u0301", 120);  // 241 bytes
  // Whole characters are kept while they fit in 200 bytes: 8 × 25 = 200, 28 × 7 = 196 (a 29th
  // would need 203) and 66 × 3 = 198. The long run of accents is one character that exceeds the
  // cap by itself, so nothing remains and the fallback is used. In the last row 198 bytes and two
  // spaces fill the cap exactly, and trimming then removes the spaces.
  const Case cases[] = {
      {"family emoji: 8 fit in 200 bytes", repeated(family, 20), repeated(family, 8)},
      {"combining marks: 28 fit", repeated(marked, 40), repeated(marked, 28)},
      {"100 Chinese characters: 66 of 3 bytes fit", repeated(u"汉", 100), repeated(u"汉", 66)},
      {"ASCII under the grapheme limit untouched", repeated(u"a", 80), repeated(u"a", 80)},
      {"one character over the cap leaves the fallback", zalgo, QStringLiteral("未命名")},
      {"cut spaces trimmed", repeated(u"汉", 66) + QStringLiteral("  abc"), repeated(u"汉", 66)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = ExportNaming::sanitize(c.input);
    // Comparing exact text also shows that no character was split; the byte check below could not
    // tell that.
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.toUtf8().size(), ExportNaming::utf8ByteLimit);
  }
  // The longest numbered transcript name still fits a file system's name limit.
  const QString longest = ExportNaming::sanitize(repeated(family, 20)) +
                          QStringLiteral(" (99999)-转写.md");
  // The number, transcript suffix and extension add 18 bytes to the 200 of the name, 218 in total.
  // A higher byte limit or a longer suffix uses up that margin.
  EXPECT_LE(longest.toUtf8().size(), 255);
}

TEST(ExportNaming, ComposesNamesToNfc) {
  // A letter with a separate accent and its composed form must give the same name; the next check
  // does the same for two Hangul letters that join into one syllable.
  EXPECT_EQ(ExportNaming::sanitize(QStringLiteral("Cafe\u0301")), QStringLiteral("Caf\u00E9"));
  EXPECT_EQ(ExportNaming::sanitize(QStringLiteral("\u1100\u1161")), QStringLiteral("\uAC00"));
}

TEST(ExportNaming, NumbersRepeatedNamesInCreationOrderWhateverTheInputOrder) {
  const QList<ExportNameEntry> people{
      nameEntry(QStringLiteral("C"), QStringLiteral("甲方代表"), at(2024, 5, 1, 11, 0)),
      nameEntry(QStringLiteral("A"), QStringLiteral("甲方代表"), at(2024, 5, 1, 9, 0)),
      nameEntry(QStringLiteral("B"), QStringLiteral("甲方代表"), at(2024, 5, 1, 10, 0)),
  };
  // Neither list is in creation order: the first runs C, A, B and the second B, A, C. Equal
  // results for both show that list order does not matter.
  QList<ExportNameEntry> reversed(people.crbegin(), people.crend());
  for (const auto& entries : {people, reversed}) {
    const auto names = namesByTitle(entries);
    EXPECT_EQ(names.value(QStringLiteral("A")), QStringLiteral("甲方代表"));
    EXPECT_EQ(names.value(QStringLiteral("B")), QStringLiteral("甲方代表 (2)"));
    EXPECT_EQ(names.value(QStringLiteral("C")), QStringLiteral("甲方代表 (3)"));
  }
  // Same instant: the smaller identifier first.
  const QDateTime same = at(2024, 5, 1, 9, 0);
  // Y is listed first, so the result for X can come only from comparing identifiers.
  const auto tied = namesByTitle({nameEntry(QStringLiteral("Y"), QStringLiteral("甲"), same),
                                  nameEntry(QStringLiteral("X"), QStringLiteral("甲"), same)});
  EXPECT_EQ(tied.value(QStringLiteral("X")), QStringLiteral("甲"));
  EXPECT_EQ(tied.value(QStringLiteral("Y")), QStringLiteral("甲 (2)"));
}

TEST(ExportNaming, SkipsNumberedNamesAlreadyTaken) {
  // Entry 1 holds "A (2)" as its real title. Entry 3 finds A and then "A (2)" taken and moves on
  // to "A (3)". The empty title and the one made of slashes both sanitize to the fallback, so they
  // clash with each other and the later one is numbered.
  const auto names = namesByTitle({
      nameEntry(QStringLiteral("1"), QStringLiteral("A (2)"), at(2024, 1, 1, 0, 0)),
      nameEntry(QStringLiteral("2"), QStringLiteral("A"), at(2024, 1, 2, 0, 0)),
      nameEntry(QStringLiteral("3"), QStringLiteral("A"), at(2024, 1, 3, 0, 0)),
      nameEntry(QStringLiteral("4"), QStringLiteral(""), at(2024, 1, 4, 0, 0)),
      nameEntry(QStringLiteral("5"), QStringLiteral("///"), at(2024, 1, 5, 0, 0)),
  });
  EXPECT_EQ(names.value(QStringLiteral("1")), QStringLiteral("A (2)"));
  EXPECT_EQ(names.value(QStringLiteral("2")), QStringLiteral("A"));
  EXPECT_EQ(names.value(QStringLiteral("3")), QStringLiteral("A (3)"));
  EXPECT_EQ(names.value(QStringLiteral("4")), QStringLiteral("未命名"));
  EXPECT_EQ(names.value(QStringLiteral("5")), QStringLiteral("未命名 (2)"));
}

// Names that differ only in letter case or normalisation form would be one file on a
// case-insensitive file system and look alike to the user anywhere: they are one name.
TEST(ExportNaming, TreatsCaseAndNormalisationVariantsAsOneName) {
  const auto names = namesByTitle({
      nameEntry(QStringLiteral("1"), QStringLiteral("Notes"), at(2024, 1, 1, 0, 0)),
      nameEntry(QStringLiteral("2"), QStringLiteral("notes"), at(2024, 1, 2, 0, 0)),
      nameEntry(QStringLiteral("3"), QStringLiteral("Caf\u00E9"), at(2024, 1, 3, 0, 0)),
      nameEntry(QStringLiteral("4"), QStringLiteral("cafe\u0301"), at(2024, 1, 4, 0, 0)),
      nameEntry(QStringLiteral("5"), QStringLiteral("ΣΊΣΥΦΟΣ"), at(2024, 1, 5, 0, 0)),
      nameEntry(QStringLiteral("6"), QStringLiteral("σίσυφος"), at(2024, 1, 6, 0, 0)),
  });
  EXPECT_EQ(names.value(QStringLiteral("2")), QStringLiteral("notes (2)"));
  EXPECT_EQ(names.value(QStringLiteral("3")), QStringLiteral("Caf\u00E9"));
  // The clash is found on a folded form, but the result keeps the entry's own letter case and is
  // written composed.
  EXPECT_EQ(names.value(QStringLiteral("4")), QStringLiteral("caf\u00E9 (2)"));
  // The lowercase word ends in a final sigma, which differs from the ordinary small sigma.
  // Converting the capitals letter by letter would not give the same text, so the comparison needs
  // real case folding.
  EXPECT_EQ(names.value(QStringLiteral("6")), QStringLiteral("σίσυφος (2)"));
}

TEST(ExportNaming, ReservesCompanionNames) {
  const QStringList transcript{QStringLiteral("-转写")};
  // The second title is itself free, but its companion with the transcript suffix is already the
  // first entry's name. The whole name therefore gets a number, which keeps the meeting file and
  // its transcript in step.
  const auto forward = namesByTitle(
      {nameEntry(QStringLiteral("1"), QStringLiteral("2024-05-01 周会-转写"), at(2024, 5, 1, 9, 0)),
       nameEntry(QStringLiteral("2"), QStringLiteral("2024-05-01 周会"), at(2024, 5, 1, 10, 0))},
      transcript);
  EXPECT_EQ(forward.value(QStringLiteral("2")), QStringLiteral("2024-05-01 周会 (2)"));
  // The reverse case: X has already reserved its companion, and the second title matches that
  // except for letter case.
  const auto backward = namesByTitle(
      {nameEntry(QStringLiteral("1"), QStringLiteral("X"), at(2024, 5, 1, 9, 0)),
       nameEntry(QStringLiteral("2"), QStringLiteral("x-转写"), at(2024, 5, 1, 10, 0))},
      transcript);
  EXPECT_EQ(backward.value(QStringLiteral("2")), QStringLiteral("x-转写 (2)"));
}

TEST(ExportNaming, AddsTheSuffixAfterTheCut) {
  // Ten titles of 90 letters are all cut to the same 80, so each entry after the first needs a
  // number.
  const QString base = repeated(u"b", 90);
  QList<ExportNameEntry> entries;
  for (int i = 1; i <= 10; ++i)
    entries.append(nameEntry(QString::number(i).rightJustified(2, u'0'), base,
                             at(2024, 1, 1, 0, i)));
  const auto names = namesByTitle(entries);
  EXPECT_EQ(names.value(QStringLiteral("02")), repeated(u"b", 80) + QStringLiteral(" (2)"));
  // 80 letters and the five characters of " (10)" make 85. The suffix may go past the 80-character
  // limit; cutting after numbering would remove it and bring the clash back.
  EXPECT_EQ(names.value(QStringLiteral("10")).size(), 85);
}

TEST(ExportNaming, LaterEntryOfARepeatedIdentifierWinsAndBothNamesStayReserved) {
  const auto names = namesByTitle({
      nameEntry(QStringLiteral("1"), QStringLiteral("甲"), at(2024, 1, 1, 0, 0)),
      nameEntry(QStringLiteral("1"), QStringLiteral("乙"), at(2024, 1, 2, 0, 0)),
      nameEntry(QStringLiteral("2"), QStringLiteral("甲"), at(2024, 1, 3, 0, 0)),
  });
  // The result holds one name per identifier, so the later entry replaces the earlier one. The
  // replaced name stays taken, which is why entry 2 is numbered although no entry in the result
  // has the plain name.
  EXPECT_EQ(names.value(QStringLiteral("1")), QStringLiteral("乙"));
  EXPECT_EQ(names.value(QStringLiteral("2")), QStringLiteral("甲 (2)"));
}

// Two projects whose names give one folder (after sanitizing, letter case or
// normalisation) must not write into the same folder.
TEST(ExportNaming, NumbersCollidingProjectFolders) {
  // Results line up with the input positions, and the first project in the list keeps the plain
  // name. The third name differs from the first two only in letter case, so it gets (3) but keeps
  // its small letter. An empty project name gets the fallback.
  EXPECT_EQ(ExportNaming::assignFolderNames({QStringLiteral("客户/A"), QStringLiteral("客户A"),
                                             QStringLiteral("客户a"), QStringLiteral("其他"),
                                             QString()}),
            (QStringList{QStringLiteral("客户A"), QStringLiteral("客户A (2)"),
                         QStringLiteral("客户a (3)"), QStringLiteral("其他"),
                         QStringLiteral("未命名")}));
}
