/*
 * Checks how the NoteForm and DetailLevel enums are read from stored text, listed and titled in
 * Chinese and English.
 */
#include "TovCore/Notes/NoteForm.h"

#include <gtest/gtest.h>

using namespace tov;

TEST(NoteForm, StoredValuesAreLowerCaseNamesInTableOrder) {
  // Both enums store a case as detailed, so the type asked for decides which value comes back.
  EXPECT_EQ(fromStored<DetailLevel>(u"detailed"), DetailLevel::detailed);
  EXPECT_EQ(fromStored<NoteForm>(u"detailed"), NoteForm::detailed);
  // The match is exact: a capital letter or an unknown word gives nullopt and no default value.
  EXPECT_EQ(fromStored<DetailLevel>(u"Detailed"), std::nullopt);
  EXPECT_EQ(fromStored<NoteForm>(u"summary"), std::nullopt);
  // The size is asserted first because the lines after it index into the table.
  ASSERT_EQ(allCases<NoteForm>().size(), 2u);
  EXPECT_EQ(allCases<NoteForm>()[0].value, NoteForm::synthesis);
  ASSERT_EQ(allCases<DetailLevel>().size(), 3u);
  EXPECT_EQ(allCases<DetailLevel>()[0].value, DetailLevel::concise);
  EXPECT_EQ(allCases<DetailLevel>()[2].value, DetailLevel::detailed);
}

TEST(NoteForm, TitlesInBothLanguages) {
  EXPECT_EQ(chineseTitle(NoteForm::synthesis), QStringLiteral("综合纪要"));
  EXPECT_EQ(englishTitle(NoteForm::synthesis), QStringLiteral("Summary Notes"));
  EXPECT_EQ(chineseTitle(NoteForm::detailed), QStringLiteral("详细纪要"));
  EXPECT_EQ(englishTitle(NoteForm::detailed), QStringLiteral("Detailed Notes"));
  EXPECT_EQ(chineseTitle(DetailLevel::concise), QStringLiteral("简洁"));
  EXPECT_EQ(chineseTitle(DetailLevel::balanced), QStringLiteral("均衡"));
  // The shared case has its own title in each enum: 详细 here, 详细纪要 for the note form.
  EXPECT_EQ(chineseTitle(DetailLevel::detailed), QStringLiteral("详细"));
  EXPECT_EQ(englishTitle(DetailLevel::concise), QStringLiteral("Concise"));
  EXPECT_EQ(englishTitle(DetailLevel::balanced), QStringLiteral("Balanced"));
  EXPECT_EQ(englishTitle(DetailLevel::detailed), QStringLiteral("Detailed"));
}
