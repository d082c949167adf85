// Feeds arbitrary bytes to the knowledge reply parser: it must neither crash nor hang, and
// whatever it returns must respect the per-group caps.
#include "TovCore/Knowledge/SedimentNormalizer.h"
#include "TovCore/Knowledge/SedimentResponseParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// There is no try block here, so an exception that leaves the parser ends the run as a finding,
// just as an abort does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tov;
  // Invalid UTF-8 becomes replacement characters instead of failing, so malformed bytes still
  // reach the parser as text.
  const QString reply =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<SedimentExtraction> extraction = SedimentResponseParser::parse(reply);
  if (!extraction)
    return 0;
  constexpr qsizetype cap = SedimentNormalizer::maxPerGroup;
  // Hotwords are held to four times the cap of the other groups; a group exactly at its limit
  // passes.
  if (extraction->people.size() > cap || extraction->todos.size() > cap ||
      extraction->cards.size() > cap || extraction->corrections.size() > cap ||
      extraction->hotwords.size() > 4 * cap)
    std::abort();
  for (const PersonCandidate& person : extraction->people)
    if (person.name.isEmpty() || person.aliases.size() > 6 || person.evidence.size() > 3)
      std::abort();
  for (const TodoCandidate& todo : extraction->todos)
    if (todo.task.isEmpty() || todo.subtasks.size() > 12)
      std::abort();
  // An empty `to` passes as long as `from` has text; only a correction that changes nothing, or
  // has nothing to match, aborts.
  for (const CorrectionCandidate& correction : extraction->corrections)
    if (correction.from.isEmpty() || correction.from == correction.to)
      std::abort();
  return 0;
}
