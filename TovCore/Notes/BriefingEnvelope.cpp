/*
 * Takes a model reply apart in a fixed order: reasoning is cut first, then the summary is looked
 * up, then the body is chosen and cleaned. Both lookups depend on marker comments in the reply, so
 * markers are stripped from the body only after the searches are done. Text left outside the body
 * is used for task lines alone.
 */
#include "TovCore/Notes/BriefingEnvelope.h"

#include "TovCore/Notes/BriefingAssembler.h"
#include "TovCore/Notes/BriefingCleanup.h"
#include "TovCore/Notes/BriefingTodos.h"
#include "TovCore/Support/Text.h"

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto caseInsensitiveDotAll =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;

// Without reasoning blocks. Every "<think>" left after the closed blocks are gone has no
// closing tag after it: the reply was cut inside its reasoning, and the rest is not notes.
QString withoutReasoning(const QString& reply) {
  static const QRegularExpression closedBlock =
      text::regex(u"<think>.*?<\\/think>"_s, caseInsensitiveDotAll);
  QString result = reply;
  result.remove(closedBlock);
  // "a<think>x</think>b<think>c" is "ab<think>c" at this point and "ab" after the cut.
  const qsizetype open = result.indexOf(u"<think>"_s, 0, Qt::CaseInsensitive);
  if (open >= 0)
    result.truncate(open);
  return result;
}

QString visibleText(const QString& text) {
  return text::trimmed(BriefingAssembler::stripMarkers(text));
}

} // namespace

BriefingEnvelope BriefingEnvelope::parse(QStringView raw) {
  const QString withoutThinking = text::trimmed(withoutReasoning(raw.toString()));
  if (withoutThinking.isEmpty())
    return {};
  const QString reply = BriefingAssembler::dropModeTip(withoutThinking);

  static const QRegularExpression summaryComment =
      text::regex(u"<!--\\s*colloquay-part-summary\\s*:\\s*(.*?)\\s*-->"_s, caseInsensitiveDotAll);
  BriefingEnvelope envelope;
  envelope.summary = text::trimmed(summaryComment.match(reply).capturedView(1));
  // Each fallback runs only while the summary is still empty, so a summary comment holding just
  // blanks counts as none.
  if (envelope.summary.isEmpty())
    envelope.summary = BriefingAssembler::plainSummaryLine(reply);
  if (envelope.summary.isEmpty()) {
    if (const auto callout =
            BriefingAssembler::findCallout(reply, {u"abstract"_s, u"summary"_s}))
      envelope.summary = callout->content;
  }

  static const QRegularExpression bodyMarkers = text::regex(
      u"<!--\\s*colloquay-part-body-start\\s*-->(.*?)<!--\\s*colloquay-part-body-end\\s*-->"_s,
      caseInsensitiveDotAll);
  QString bodySource = reply;
  if (const QRegularExpressionMatch markers = bodyMarkers.match(reply); markers.hasMatch()) {
    const QString inside = markers.captured(1);
    // The removal works on a copy: `reply` must stay as it was matched for the offsets to fit.
    const QString outside = QString(reply).remove(markers.capturedStart(), markers.capturedLength());
    // Markers are stripped before counting so that they do not tip the ratio. With 1000 characters
    // outside, 500 inside are enough (2 * 500 >= 1000) and 499 are not.
    const qsizetype outsideChars = text::graphemeCount(visibleText(outside));
    const qsizetype insideChars = text::graphemeCount(visibleText(inside));
    // Markers around a small piece of a long reply do not frame its body.
    const bool trusted = outsideChars <= 300 || 2 * insideChars >= outsideChars;
    if (trusted) {
      bodySource = inside;
      // Done only for trusted markers: otherwise the whole reply is the body and already holds
      // these task lines.
      envelope.strayTodos = BriefingTodos::extractItems(
          BriefingCleanup::clean(BriefingAssembler::stripMarkers(outside)));
    }
  }

  static const QRegularExpression frontMatter = text::regex(
      u"\\A---\\r?\\n.*?\\r?\\n---\\r?\\n?"_s, QRegularExpression::DotMatchesEverythingOption);
  QString body = BriefingAssembler::stripMarkers(bodySource);
  // The pattern is anchored to the start of the text, so "---" rules further down stay.
  body.remove(frontMatter);
  envelope.body = BriefingCleanup::clean(body);
  return envelope;
}

} // namespace tov
