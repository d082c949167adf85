/*
 * Composes the texts of search result rows and section headings from hits that are already found.
 * Meeting and library lines take the project name from one helper, so a project reads the same in
 * both. Only highlightedSnippet() returns rich text; the others return plain text that is not
 * escaped.
 */
#include "ColloquayMac/Model/SearchHitText.h"

#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"
#include "TovStore/Values/SearchResults.h"

#include <QLocale>

namespace tov::SearchHitText {
namespace {

QString projectName(const QString& name, const QString& projectID) {
  return ProjectNameText::displayNameForID(name, projectID,
                                           [] { return ProjectNameText::uncategorizedLabel(); });
}

} // namespace

QString placeLabel(const SearchHitPlace& place) {
  switch (place.kind) {
  case SearchHitPlace::Kind::title:
    return {};
  case SearchHitPlace::Kind::note:
    return localized("纪要：");
  case SearchHitPlace::Kind::outline:
    return localized("大纲：");
  case SearchHitPlace::Kind::transcript:
    // A segment starting at 65400 ms is labelled 01:05, as the clock truncates.
    return localized("转写 %@：", clockText(place.startMs));
  }
  Q_UNREACHABLE();
  return {};
}

// The date is taken after the change to local time: a start at 23:30 UTC shows the next day in a
// UTC+8 zone.
QString meetingLine(const MeetingSearchHit& hit) {
  return projectName(hit.projectName, hit.projectID) + QStringLiteral(" · ") +
         QLocale().toString(hit.startedAt.toLocalTime().date(), QLocale::ShortFormat);
}

QString libraryLine(const LibrarySearchHit& hit) {
  QString line = projectName(hit.projectName, hit.projectID);
  if (hit.subtitle.isEmpty())
    return line;
  QString subtitle = hit.subtitle;
  // Only a card's subtitle is a stored type value that needs a label; for other kinds it is shown
  // as it is.
  if (hit.kind == LibrarySearchKind::card) {
    if (const auto type = fromStored<LearningCardType>(hit.subtitle))
      subtitle = label(*type);
  }
  return line + QStringLiteral(" · ") + subtitle;
}

QString meetingSectionTitle(qsizetype count) {
  return localized("会议（%lld）", count);
}

// The name fills "%@" and the number is then put in by hand, since the two placeholders take
// different kinds of argument. This relies on localized() leaving "%lld" in place when it is given
// just a string.
QString librarySectionTitle(LibrarySearchKind kind, qsizetype count) {
  QString name;
  switch (kind) {
  case LibrarySearchKind::todo:
    name = localized("待办");
    break;
  case LibrarySearchKind::card:
    name = localized("学习卡");
    break;
  case LibrarySearchKind::person:
    name = localized("人员");
    break;
  }
  // "%@（%lld）": the name first, then the count.
  return localized("%@（%lld）", name).replace(QStringLiteral("%lld"), QString::number(count));
}

// The match is located in the plain snippet. For "R&D plan" and the query "PLAN" it starts at 4
// and is 4 long; in the escaped text it would start at 8. The bold part is cut from the snippet,
// so it keeps the snippet's own upper and lower case.
QString highlightedSnippet(const QString& prefix, const QString& snippet, const QString& query,
                           const QString& emphasisColor) {
  QString html = prefix.toHtmlEscaped();
  // indexOf finds an empty string at position 0, which would put an empty bold element in front of
  // the snippet, so an empty query counts as not found.
  const qsizetype at = query.isEmpty() ? -1 : snippet.indexOf(query, 0, Qt::CaseInsensitive);
  if (at < 0)
    return html + snippet.toHtmlEscaped();
  // Each piece is escaped on its own, after the split, so the match's bounds stay those of
  // the plain text.
  return html + snippet.left(at).toHtmlEscaped() + QStringLiteral("<b style=\"color:") +
         emphasisColor.toHtmlEscaped() + QStringLiteral("\">") +
         snippet.mid(at, query.size()).toHtmlEscaped() + QStringLiteral("</b>") +
         snippet.mid(at + query.size()).toHtmlEscaped();
}

} // namespace tov::SearchHitText
