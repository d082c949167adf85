#include "TovCore/Meeting/ImportNaming.h"

#include "TovCore/Support/Text.h"

#include <QRegularExpression>
#include <QStringList>

namespace tov {

const QStringList& ImportNaming::audioExtensions() {
  static const QStringList extensions{QStringLiteral("m4a"), QStringLiteral("mp3"),
                                      QStringLiteral("wav"), QStringLiteral("aac"),
                                      QStringLiteral("caf")};
  return extensions;
}

const QStringList& ImportNaming::videoExtensions() {
  static const QStringList extensions{QStringLiteral("mp4"), QStringLiteral("mov")};
  return extensions;
}

std::optional<ImportFileKind> ImportNaming::kind(QStringView forExtension) {
  const QString extension = forExtension.toString().toLower();
  if (audioExtensions().contains(extension))
    return ImportFileKind::audio;
  if (videoExtensions().contains(extension))
    return ImportFileKind::video;
  return std::nullopt;
}

QString ImportNaming::title(QStringView forFileName) {
  // File names may carry any character but "/" and NUL; none of the others that would
  // break a one-line title (C0/C1 controls, line and paragraph separators) may reach it.
  static const QRegularExpression breaks = text::regex(QStringLiteral("[\\p{Cc}\\p{Zl}\\p{Zp}]+"));
  QString name = forFileName.toString();
  name.replace(breaks, QStringLiteral(" "));

  const QString whole = text::trimmed(name, text::TrimSet::whitespaceAndNewlines);
  const qsizetype dot = whole.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? whole.first(dot) : whole;
  QString title = text::trimmed(stem, text::TrimSet::whitespaceAndNewlines);
  return title.isEmpty() ? whole : title;
}

} // namespace tov
