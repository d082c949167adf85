#pragma once

class QCheckBox;

namespace tov {

// How far from its left edge the text of `box` starts: where the lines that belong to a
// check box's label (a hint, a count, a disclosure under it) begin, so that they stand under
// its text rather than under its box. Main thread.
[[nodiscard]] int checkBoxTextIndent(const QCheckBox& box);

} // namespace tov
