// Feeds arbitrary bytes to the outline reply parser: it must neither crash nor hang, and
// whatever it reads must keep the shape the merge relies on.
#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/Outline/OutlineResponseParser.h"
#include "TovCore/Support/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tov;
  const QString reply =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<ParsedOutline> parsed = OutlineResponseParser::parse(reply);
  if (!parsed)
    return 0;
  if (parsed->items.isEmpty())
    std::abort();
  for (const OutlineDraftItem& item : parsed->items) {
    QStringList distinct = item.children;
    if (item.title.isEmpty() || text::graphemeCount(item.title) > OutlineLimits::titleMaxChars ||
        item.title.contains(u'\n') || item.children.size() > OutlineLimits::maxChildren ||
        distinct.removeDuplicates() != 0)
      std::abort();
    for (const QString& child : item.children)
      if (child.isEmpty() || text::graphemeCount(child) > OutlineLimits::childMaxChars ||
          child.contains(u'\n'))
        std::abort();
  }
  if (parsed->memory &&
      (parsed->memory->isEmpty() || text::graphemeCount(*parsed->memory) > OutlineLimits::memoryChars))
    std::abort();
  return 0;
}
