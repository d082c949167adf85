#include "TovCore/BriefingFenceGuard.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString prefix = u"\uE000CQMERMAID"_s;

TEST(BriefingFenceGuard, ProtectsClosedBlocksAsNumberedKeys) {
  const QString text =
      u"a\r\n  ```Mermaid  extra words\r\ngraph TD\r\n  ```  \r\nb\n```mermaid\nA-->B\n```\n```mermaidx\nc\n```"_s;
  const BriefingFenceGuard::ProtectedText guarded = BriefingFenceGuard::protectMermaid(text);
  const QString key0 = prefix + u"0\uE001"_s;
  const QString key1 = prefix + u"1\uE001"_s;
  EXPECT_EQ(guarded.text, u"a\n"_s + key0 + u"\nb\n"_s + key1 + u"\n```mermaidx\nc\n```"_s);
  EXPECT_EQ(guarded.blocks.value(key0), u"```mermaid\ngraph TD\n```"_s);
  EXPECT_EQ(guarded.blocks.value(key1), u"```mermaid\nA-->B\n```"_s);
  EXPECT_EQ(BriefingFenceGuard::restoreMermaid(guarded.text, guarded.blocks),
            u"a\n```mermaid\ngraph TD\n```\nb\n```mermaid\nA-->B\n```\n```mermaidx\nc\n```"_s);
}

TEST(BriefingFenceGuard, KeysNeverOccurInTheInput) {
  const QString text = prefix + u"0\uE001 and "_s + prefix + u"X\n```mermaid\nx\n```"_s;
  const BriefingFenceGuard::ProtectedText guarded = BriefingFenceGuard::protectMermaid(text);
  ASSERT_EQ(guarded.blocks.size(), 1);
  EXPECT_EQ(guarded.blocks.firstKey(), prefix + u"XX0\uE001"_s);
  EXPECT_EQ(BriefingFenceGuard::restoreMermaid(guarded.text, guarded.blocks), text);
}

TEST(BriefingFenceGuard, UnclosedOpeningStaysUnprotected) {
  const QString text = u"x\n```mermaid\ngraph TD\n# heading"_s;
  const BriefingFenceGuard::ProtectedText guarded = BriefingFenceGuard::protectMermaid(text);
  EXPECT_TRUE(guarded.blocks.isEmpty());
  EXPECT_EQ(guarded.text, text);
}

TEST(BriefingFenceGuard, StripAndTransform) {
  EXPECT_EQ(BriefingFenceGuard::stripMermaidBlocks(u"one\n\n```mermaid\nA\n```\n\ntwo"_s),
            u"one\n\n\n\ntwo"_s);
  EXPECT_EQ(BriefingFenceGuard::transformOutsideMermaid(
                u"a\n```mermaid\na\n```"_s,
                [](const QString& guarded) { return QString(guarded).replace(u'a', u'b'); }),
            u"b\n```mermaid\na\n```"_s);
}

} // namespace
} // namespace tov
