#pragma once

#include "TovCore/Support/StoredText.h"

#include <QString>

#include <array>

namespace tov {

// A library section of a project, as the sidebar lists it under each project.
enum class LibraryKind { people, todos, cards, vocabulary };

template <>
struct StoredCases<LibraryKind> {
  static constexpr std::array cases{StoredCase{LibraryKind::people, u"people"},
                                    StoredCase{LibraryKind::todos, u"todos"},
                                    StoredCase{LibraryKind::cards, u"cards"},
                                    StoredCase{LibraryKind::vocabulary, u"vocabulary"}};
};

// The section's title in the current locale: "人员", "待办", "学习卡", "热词与纠错".
[[nodiscard]] QString libraryKindTitle(LibraryKind kind);

} // namespace tov
