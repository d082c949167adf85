#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tov {

enum class ImportFileKind { audio, video };

// Which files can be imported as a meeting, and what the new meeting is called.
struct ImportNaming {
  // Lower case, without the leading dot.
  [[nodiscard]] static const QStringList& audioExtensions();
  [[nodiscard]] static const QStringList& videoExtensions();

  // `forExtension` is a path extension without its dot, in any case.
  [[nodiscard]] static std::optional<ImportFileKind> kind(QStringView forExtension);

  // The default meeting title for a file's last path component: the name trimmed and
  // without its extension, or the whole trimmed name when nothing else is left. Control
  // characters and line breaks inside the name become single spaces first, so a title is
  // always one clean line.
  [[nodiscard]] static QString title(QStringView forFileName);
};

} // namespace tov
