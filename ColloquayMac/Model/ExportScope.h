#pragma once

namespace tov {

// What the export sheet exports: the one meeting it was opened for, the whole project, or
// the meetings selected together.
enum class ExportScope { meeting, project, selection };

} // namespace tov
