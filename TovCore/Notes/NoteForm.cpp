/*
 * Maps note forms and detail levels to fixed Chinese and English titles, and detail levels to
 * numeric positions. Each function is a pure switch over its enum, with no shared state. The
 * switches have no default case; a value outside the enumerators falls through to the final
 * return, which gives an empty title or position 0.
 */
#include "TovCore/Notes/NoteForm.h"

namespace tov {

QString chineseTitle(NoteForm form) {
  switch (form) {
  case NoteForm::synthesis:
    return QStringLiteral("综合纪要");
  case NoteForm::detailed:
    return QStringLiteral("详细纪要");
  }
  return {};
}

QString englishTitle(NoteForm form) {
  switch (form) {
  case NoteForm::synthesis:
    return QStringLiteral("Summary Notes");
  case NoteForm::detailed:
    return QStringLiteral("Detailed Notes");
  }
  return {};
}

QString chineseTitle(DetailLevel detail) {
  switch (detail) {
  case DetailLevel::concise:
    return QStringLiteral("简洁");
  case DetailLevel::balanced:
    return QStringLiteral("均衡");
  case DetailLevel::detailed:
    return QStringLiteral("详细");
  }
  return {};
}

QString englishTitle(DetailLevel detail) {
  switch (detail) {
  case DetailLevel::concise:
    return QStringLiteral("Concise");
  case DetailLevel::balanced:
    return QStringLiteral("Balanced");
  case DetailLevel::detailed:
    return QStringLiteral("Detailed");
  }
  return {};
}

int levelNumber(DetailLevel detail) {
  switch (detail) {
  case DetailLevel::concise:
    return 0;
  case DetailLevel::balanced:
    return 1;
  case DetailLevel::detailed:
    return 2;
  }
  // An unlisted value counts as concise, the lowest position.
  return 0;
}

} // namespace tov
