#pragma once

#include "ColloquayMac/Model/ImportCandidate.h"
#include "ColloquayMac/Model/ImportFailure.h"

#include <QList>
#include <QString>

#include <optional>

namespace tov {

// What the import sheet shows and edits: the files offered with their problems, the options
// the user picks and where the import stands. The model holds it in `importSheet` while the
// sheet is up; a plain value, main thread.
struct ImportSheetState {
  struct Phase {
    enum class Kind {
      // The options can be edited; nothing was imported yet.
      confirming,
      // `done` is the 1-based ordinal of the file being imported (0 before the first),
      // `total` the number of importable files.
      importing,
      // Over, with the failures to list.
      finished,
    };

    Kind kind = Kind::confirming;
    int done = 0;
    int total = 0;
    QList<ImportFailure> failures;

    [[nodiscard]] static Phase confirming() { return {}; }
    [[nodiscard]] static Phase importing(int done, int total) {
      return {Kind::importing, done, total, {}};
    }
    [[nodiscard]] static Phase finished(QList<ImportFailure> failures) {
      return {Kind::finished, 0, 0, std::move(failures)};
    }
    friend bool operator==(const Phase&, const Phase&) = default;
  };

  // Every distinct file offered, in the order given.
  QList<ImportCandidate> candidates;
  QString projectID;
  // None while no speech-to-text configuration is chosen.
  std::optional<QString> providerConfigID;
  bool useLibrary = true;
  // Tidy the outline once transcription is complete.
  bool outlineEnabled = false;
  // A language-model configuration exists.
  bool outlineAvailable = false;
  Phase phase;

  // The candidates without a problem, in order.
  [[nodiscard]] QList<ImportCandidate> importableCandidates() const;
  // "导入 N 个录音" for two importable files or more, else "导入录音".
  [[nodiscard]] QString title() const;
  // Confirming, with a service chosen and at least one importable file.
  [[nodiscard]] bool canStart() const;
  // A progress value of the run: the phase becomes importing(done, total) while it is
  // importing, and the result is true. Values arrive as separate main-thread events and may
  // come after the run's end: in any other phase nothing changes and the result is false.
  [[nodiscard]] bool advance(int done, int total);
  // Takes the failure list of the run (those of files with a known problem first) and
  // drops the ones the candidate list already shows. Any left: the phase becomes
  // `finished` with them and the result is false. None left: true (the sheet may close),
  // the phase unchanged.
  [[nodiscard]] bool finish(const QList<ImportFailure>& failures);

  friend bool operator==(const ImportSheetState&, const ImportSheetState&) = default;
};

} // namespace tov
