#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace tov {

// One notes reply of the language model (a part, a repair or the consolidated document)
// taken apart: the Markdown body between the body markers, the part's summary and the task
// lines the model wrote outside the body. See BriefingAssembler.h for the markers.
struct BriefingEnvelope {
  QString body;              // cleaned (BriefingCleanup::clean); empty for an empty reply
  QString summary;           // empty when the reply gave none
  QList<QString> strayTodos; // task lines found outside trusted body markers

  // Never fails. Reasoning blocks go, closed or left open at the end of the reply. Without
  // body markers, or when far more text lies outside them than inside (the markers then do
  // not frame the body), the whole cleaned reply is the body and no task line is stray.
  [[nodiscard]] static BriefingEnvelope parse(QStringView reply);

  friend bool operator==(const BriefingEnvelope&, const BriefingEnvelope&) = default;
};

} // namespace tov
