/*
 * Builds a meeting's composition by trying each path as a track of its own, then its sealed
 * segments joined as one track, and finally deciding whether the loss matters. The mode changes
 * only that last decision: strict throws where tolerant moves on to the next path.
 */
#include "TovEngine/MeetingAudioAsset.h"

#include "TovAudio/FullTrackRecovery.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/PlayerError.h"

#include <QFileInfo>

#include <optional>

namespace tov::MeetingAudioAsset {

bool appendTrack(const QStringList& paths, MeetingAudioComposition& composition) {
  // The track is built completely before the composition is touched, which keeps a failure free of
  // side effects.
  std::optional<JoinedTrack> track = JoinedTrack::fromFiles(paths);
  if (!track)
    return false;
  composition.tracks.append(std::move(*track));
  return true;
}

MeetingAudioComposition makeComposition(const QStringList& paths, CompositionMode mode) {
  if (paths.isEmpty())
    throw PlayerError(PlayerFailure::unreadable);
  const bool strict = mode == CompositionMode::strict;
  MeetingAudioComposition composition;
  for (const QString& path : paths) {
    // Example: for two paths where only the second fails to open but has three segments, the
    // result is two tracks, the second with three pieces.
    if (appendTrack({path}, composition))
      continue;
    QStringList segments;
    try {
      segments = FullTrackRecovery::sealedSegments(path);
    } catch (const Error& error) {
      qCWarning(engineLog) << "the segments of" << path << "cannot be listed:" << error.what();
      if (strict)
        throw PlayerError(PlayerFailure::unreadable);
      continue;
    }
    if (!segments.isEmpty()) {
      if (appendTrack(segments, composition))
        continue;
      qCWarning(engineLog) << "neither" << path << "nor its segments hold audio";
      if (strict)
        throw PlayerError(PlayerFailure::unreadable);
      continue;
    }
    // A file never written or left empty by a stopped capture holds nothing to lose.
    const QFileInfo info(path);
    if (strict && info.exists() && info.size() > 0) {
      qCWarning(engineLog) << path << "has" << info.size() << "bytes but no readable audio";
      throw PlayerError(PlayerFailure::unreadable);
    }
  }
  // Reached in strict mode too, for instance when each path names an absent file without segments.
  if (composition.tracks.isEmpty())
    throw PlayerError(PlayerFailure::unreadable);
  return composition;
}

} // namespace tov::MeetingAudioAsset
