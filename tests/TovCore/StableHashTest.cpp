#include "TovCore/Support/StableHash.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

using namespace tov;

// Published FNV-1a 64-bit test vectors, plus UTF-8 input: the hash runs over UTF-8 bytes.
TEST(StableHash, IsFnv1a64OfUtf8) {
  struct Case {
    QString input;
    QString expected;
  };
  const Case cases[] = {
      {QString(), QStringLiteral("cbf29ce484222325")},
      {QStringLiteral("a"), QStringLiteral("af63dc4c8601ec8c")},
      {QStringLiteral("foobar"), QStringLiteral("85944171f73967e8")},
      {QStringLiteral("chongo was here!\n"), QStringLiteral("46810940eff5f915")},
      {QStringLiteral("我"), QStringLiteral("337f5b1b7499cb76")},
      {QStringLiteral("===SEG 1 (00:00-00:05) 我===\n你好"), QStringLiteral("23f98efc526605d3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    EXPECT_EQ(stableHash(c.input), c.expected);
  }
}

// The hash encodes UTF-8 on the fly; it must agree with Qt's own conversion everywhere,
// lone surrogates included.
TEST(StableHash, EncodesLikeToUtf8) {
  const auto reference = [](const QString& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : text.toUtf8()) {
      hash ^= static_cast<std::uint8_t>(byte);
      hash *= 0x100000001b3ULL;
    }
    return QString::asprintf("%016llx", static_cast<unsigned long long>(hash));
  };
  const QString cases[] = {
      QStringLiteral("é中👍🏽\u0301"),
      QString(QChar(0xD83D)),                                  // lone high surrogate at the end
      QString(QChar(0xDC4D)) + u'x',                           // lone low surrogate
      QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDC4D),  // high, then a pair
      QStringLiteral("\u007f\u0080\u07ff\u0800\uffff"),
  };
  for (const QString& text : cases) {
    SCOPED_TRACE(text.toUtf8().toHex().toStdString());
    EXPECT_EQ(stableHash(text), reference(text));
  }
}

// Pieces hash as their concatenation, also where a piece boundary splits a surrogate pair
// or a piece is empty.
TEST(StableHash, PiecesHashAsTheirConcatenation) {
  const QChar high(0xD83D);
  const QChar low(0xDC4D);
  const QList<QStringList> cases = {
      {QStringLiteral("会议"), QStringLiteral("\n\n"), QStringLiteral("纪要")},
      {QStringLiteral("a") + high, QString(low) + QStringLiteral("b")},
      {QStringLiteral("a") + high, QString(), QString(low)},
      {QStringLiteral("a") + high, QStringLiteral("b")},
      {QString(high)},
      {QString(), QString(low), QString(high)},
  };
  for (const QStringList& pieces : cases) {
    SCOPED_TRACE(pieces.join(u'|').toUtf8().toHex().toStdString());
    StableHash hash;
    for (const QString& piece : pieces)
      hash.add(piece);
    EXPECT_EQ(hash.hex(), stableHash(pieces.join(QString())));
    EXPECT_EQ(hash.hex(), hash.hex());
  }
}
