#include "TovExport/ExportNaming.h"

#include "TovCore/Support/Text.h"
#include "TovExport/ExportNameEntry.h"

#include <QSet>

#include <algorithm>

namespace tov::ExportNaming {

namespace {

qsizetype utf8Length(QStringView text) {
  qsizetype bytes = 0;
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    if (unit < 0x80)
      bytes += 1;
    else if (unit < 0x800)
      bytes += 2;
    else if (c.isSurrogate())
      bytes += 2;  // a pair makes four bytes
    else
      bytes += 3;
  }
  return bytes;
}

// The longest run of whole graphemes from the start that fits `limit` UTF-8 bytes.
QString utf8Prefix(const QString& text, qsizetype limit) {
  if (utf8Length(text) <= limit)
    return text;
  const QList<qsizetype> boundaries = text::graphemeBoundaries(text);
  qsizetype kept = 0;
  qsizetype bytes = 0;
  for (qsizetype i = 1; i < boundaries.size(); ++i) {
    bytes += utf8Length(QStringView(text).sliced(kept, boundaries[i] - kept));
    if (bytes > limit)
      break;
    kept = boundaries[i];
  }
  return text.first(kept);
}

QString trimmedName(QStringView text) {
  return text::trimmed(text, text::TrimSet::whitespaceAndNewlines);
}


// The form in which names are compared: letter case and normalisation form do not count.
// Lower-casing alone keeps final and medial sigma apart; folding after it joins them.
QString comparedForm(const QString& name) {
  return name.toLower().toCaseFolded().normalized(QString::NormalizationForm_C);
}

// Names already handed out in one folder, with their companions.
class UsedNames {
public:
  explicit UsedNames(QStringList companionSuffixes)
      : m_companionSuffixes(std::move(companionSuffixes)) {}

  QString take(const QString& base) {
    for (qsizetype number = 1;; ++number) {
      const QString candidate =
          number == 1 ? base : base + QStringLiteral(" (%1)").arg(number);
      if (isFree(candidate)) {
        reserve(candidate);
        return candidate;
      }
    }
  }

private:
  bool isFree(const QString& candidate) const {
    if (m_used.contains(comparedForm(candidate)))
      return false;
    for (const QString& suffix : m_companionSuffixes)
      if (m_used.contains(comparedForm(candidate + suffix)))
        return false;
    return true;
  }

  void reserve(const QString& name) {
    m_used.insert(comparedForm(name));
    for (const QString& suffix : m_companionSuffixes)
      m_used.insert(comparedForm(name + suffix));
  }

  QStringList m_companionSuffixes;
  QSet<QString> m_used;
};

} // namespace

QString fallbackName() {
  return QStringLiteral("未命名");
}

bool isForbidden(char32_t scalar) {
  switch (scalar) {
  case U'/':
  case U'\\':
  case U':':
  case U'*':
  case U'?':
  case U'"':
  case U'<':
  case U'>':
  case U'|':
  case U'\n':
  case U'\r':
  case U'#':
  case U'^':
  case U'[':
  case U']':
    return true;
  default:
    return false;
  }
}

QString sanitize(QStringView text) {
  // Composed first, so that names which differ only in normalisation are one name.
  QString name = text.toString().normalized(QString::NormalizationForm_C);
  // Every forbidden scalar is ASCII: no surrogate can match. NUL goes too: a path holding
  // one is cut there when handed to the system, so the file would land under another name.
  // So do the direction controls, with which a name would show in a file manager in another
  // order than it has ("xgnp.exe" as "xexe.png").
  name.removeIf([](QChar c) {
    return c.isNull() || isForbidden(c.unicode()) || text::isExplicitDirectionControl(c.unicode());
  });
  name = trimmedName(name);
  if (name.isEmpty())
    return fallbackName();
  name = trimmedName(utf8Prefix(text::graphemePrefix(name, graphemeLimit), utf8ByteLimit));
  // A dot carrying a combining mark still hides the file: the whole character goes.
  while (name.startsWith(QLatin1Char('.')))
    name = trimmedName(QStringView(name).sliced(text::graphemePrefix(name, 1).size()));
  return name.isEmpty() ? fallbackName() : name;
}

bool createdBefore(const QDateTime& aCreatedAt, const QString& aID, const QDateTime& bCreatedAt,
                   const QString& bID) {
  if (aCreatedAt != bCreatedAt)
    return aCreatedAt < bCreatedAt;
  return text::compareCodePoints(aID, bID) < 0;
}

bool creationOrder(const ExportNameEntry& a, const ExportNameEntry& b) {
  return createdBefore(a, b);
}

QHash<QString, QString> assignNames(const QList<ExportNameEntry>& entries,
                                    const std::function<QString(const ExportNameEntry&)>& baseText,
                                    const QStringList& companionSuffixes) {
  QList<ExportNameEntry> ordered = entries;
  std::stable_sort(ordered.begin(), ordered.end(), creationOrder);
  UsedNames used(companionSuffixes);
  QHash<QString, QString> names;
  names.reserve(ordered.size());
  for (const ExportNameEntry& entry : ordered)
    names.insert(entry.id, used.take(sanitize(baseText(entry))));
  return names;
}

QStringList assignFolderNames(const QStringList& projectNames) {
  UsedNames used({});
  QStringList folders;
  folders.reserve(projectNames.size());
  for (const QString& projectName : projectNames)
    folders.append(used.take(sanitize(projectName)));
  return folders;
}

} // namespace tov::ExportNaming
