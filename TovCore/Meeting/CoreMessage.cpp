/*
 * Turns a message into its stored Chinese text and finds the message again from that text. Kinds
 * without a payload are recognized by comparing with the text they produce, while the two failure
 * kinds are taken apart by patterns that repeat their wording. A change to a failure's wording in
 * text() therefore needs the same change in its pattern.
 */
#include "TovCore/Meeting/CoreMessage.h"

#include "TovCore/Support/Text.h"

#include <array>

namespace tov {

namespace {

// A new kind without a payload must be listed here too, or parseMessage() will not recognize its
// stored text.
constexpr std::array payloadFreeKinds{
    CoreMessage::Kind::runInterrupted,
    CoreMessage::Kind::consolidationInterrupted,
    CoreMessage::Kind::cancelled,
    CoreMessage::Kind::noVisibleContent,
    CoreMessage::Kind::partNoVisibleContent,
    CoreMessage::Kind::partTruncated,
    CoreMessage::Kind::consolidationNoVisibleContent,
    CoreMessage::Kind::consolidationTruncated,
    CoreMessage::Kind::outlineUnparseable,
};

// Only ASCII digits count: \d in the pattern also takes other scripts' digits.
std::optional<std::int64_t> asciiInteger(QStringView digits) {
  for (const QChar c : digits)
    if (c < u'0' || c > u'9')
      return std::nullopt;
  // Turns false for a number beyond 64 bits, such as 9223372036854775808.
  bool ok = false;
  const qlonglong value = digits.toLongLong(&ok);
  if (!ok)
    return std::nullopt;
  return value;
}

} // namespace

CoreMessage CoreMessage::partFailed(std::int64_t completed, std::int64_t total, std::int64_t part,
                                    QString detail) {
  CoreMessage message(Kind::partFailed);
  message.m_completed = completed;
  message.m_total = total;
  message.m_part = part;
  message.m_detail = std::move(detail);
  return message;
}

CoreMessage CoreMessage::consolidationFailed(QString detail) {
  CoreMessage message(Kind::consolidationFailed);
  message.m_detail = std::move(detail);
  return message;
}

QString CoreMessage::text() const {
  switch (m_kind) {
  case Kind::partFailed:
    // The detail is appended after arg() has run, so a "%1" inside it stays as it is.
    return QStringLiteral("已完成 %1/%2 部分；第 %3 部分失败：")
               .arg(QString::number(m_completed), QString::number(m_total), QString::number(m_part)) +
           m_detail;
  case Kind::consolidationFailed:
    return QStringLiteral("各部分已完成，全局成文失败：") + m_detail +
           QStringLiteral("。分部结果已保留，可继续生成。");
  case Kind::runInterrupted:
    return QStringLiteral("上次运行中断，等待恢复");
  case Kind::consolidationInterrupted:
    return QStringLiteral("上次全局成文中断，等待恢复");
  case Kind::cancelled:
    return QStringLiteral("已取消");
  case Kind::noVisibleContent:
    return QStringLiteral("没有生成可见正文");
  case Kind::partNoVisibleContent:
    return QStringLiteral("本部分没有返回可见正文");
  case Kind::partTruncated:
    return QStringLiteral("本部分在续写后仍被输出上限截断");
  case Kind::consolidationNoVisibleContent:
    return QStringLiteral("全局成文没有返回可见正文");
  case Kind::consolidationTruncated:
    return QStringLiteral("全局成文在续写后仍被输出上限截断");
  case Kind::outlineUnparseable:
    return QStringLiteral("模型返回的大纲格式无法识别");
  }
  return {};
}

std::optional<CoreMessage> CoreMessage::parseMessage(QStringView text) {
  for (const Kind kind : payloadFreeKinds) {
    const CoreMessage candidate(kind);
    if (text == candidate.text())
      return candidate;
  }

  // For "已完成 2/5 部分；第 3 部分失败：x" the captures are 2, 5, 3 and x. (?s) lets the detail span several
  // lines, and \z, unlike $, does not overlook a final line break.
  static const QRegularExpression partFailedPattern =
      text::regex(QStringLiteral("\\A(?:已完成 (\\d+)\\/(\\d+) 部分；第 (\\d+) 部分失败：((?s).*))\\z"));
  if (const auto match = partFailedPattern.match(text); match.hasMatch()) {
    const auto completed = asciiInteger(match.capturedView(1));
    const auto total = asciiInteger(match.capturedView(2));
    const auto part = asciiInteger(match.capturedView(3));
    if (completed && total && part)
      return partFailed(*completed, *total, *part, match.captured(4));
  }

  // The detail is matched greedily: if it contains the closing sentence itself, only the last
  // occurrence is taken as the suffix.
  static const QRegularExpression consolidationFailedPattern = text::regex(
      QStringLiteral("\\A(?:各部分已完成，全局成文失败：((?s).*)。分部结果已保留，可继续生成。)\\z"));
  if (const auto match = consolidationFailedPattern.match(text); match.hasMatch())
    return consolidationFailed(match.captured(1));

  return std::nullopt;
}

} // namespace tov
