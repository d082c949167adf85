/*
 * Checks what is derived from the name of an imported file: whether its extension means audio,
 * video or neither, and which meeting title the name gives. Both are plain functions of text, so
 * no file is opened, and each table row is independent of the others.
 */
#include "TovCore/Meeting/ImportNaming.h"

#include <gtest/gtest.h>

using namespace tov;

TEST(ImportNaming, KindFromExtensionIgnoringCase) {
  struct Case {
    const char* extension;
    std::optional<ImportFileKind> expected;
  };
  // The extension is expected without its dot and is not trimmed: ".mp3" and "mp3 " are unknown,
  // while any mix of cases is accepted.
  const Case cases[] = {
      {"m4a", ImportFileKind::audio}, {"M4A", ImportFileKind::audio}, {"mp3", ImportFileKind::audio},
      {"Wav", ImportFileKind::audio}, {"aac", ImportFileKind::audio}, {"caf", ImportFileKind::audio},
      {"mp4", ImportFileKind::video}, {"MOV", ImportFileKind::video}, {"flac", std::nullopt},
      {"m4v", std::nullopt},          {"", std::nullopt},             {".mp3", std::nullopt},
      {"mp3 ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(ImportNaming::kind(QString::fromUtf8(c.extension)), c.expected);
  }
}

TEST(ImportNaming, TitleFromFileName) {
  struct Case {
    const char* name;
    const char* fileName;
    const char* expected;
  };
  // The name is trimmed, loses its last extension and is trimmed again; if nothing is left, the
  // trimmed name itself is used, so "  .m4a" gives ".m4a". Control characters and line breaks
  // inside become a space, and a run of them only one: "weekly\r\nsync" gives "weekly sync", and
  // bell plus escape leave "a [31mb". Ordinary double spaces are not collapsed.
  const Case cases[] = {
      {"blanks and a line feed around", " \t weekly.m4a\n ", "weekly"},
      {"several dots lose only the last part", "a.b.mp3", "a.b"},
      {"only a dot and an extension", ".mp3", ".mp3"},
      {"hidden-style name with extension", ".notes.mp3", ".notes"},
      {"no extension", "  周会录音  ", "周会录音"},
      {"blanks only", " \t ", ""},
      {"empty", "", ""},
      {"blank stem falls back to the trimmed name", "  .m4a", ".m4a"},
      {"blanks before the dot are trimmed", "项目 周会 .m4a", "项目 周会"},
      {"stem of blanks falls back", "   \u3000.wav", ".wav"},
      {"trailing dot", "memo.", "memo"},
      {"inner runs of spaces stay", "a  b.m4a", "a  b"},
      {"emoji stay", "会议🎉记录.m4a", "会议🎉记录"},
      // Control characters and line breaks never reach a title.
      {"line feed inside", "weekly\nsync.m4a", "weekly sync"},
      {"carriage return and line feed inside", "weekly\r\nsync.m4a", "weekly sync"},
      {"line separator inside", "周会\u2028纪要.mp3", "周会 纪要"},
      {"next line inside", "a\u0085b.mp3", "a b"},
      {"bell and escape", "a\x07\x1b[31mb.wav", "a [31mb"},
      {"control at the edge", "\x01weekly.m4a\x7f", "weekly"},
      {"control before the extension", "weekly\x02.m4a", "weekly"},
      {"tab inside", "a\tb.m4a", "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImportNaming::title(QString::fromUtf8(c.fileName)), QString::fromUtf8(c.expected));
  }
}
