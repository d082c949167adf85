#pragma once

#include "TovAudio/AudioFileProbe.h"
#include "TovAudio/AudioFormat.h"
#include "TovAudio/ChunkFile.h"
#include "TovCore/Support/CancelToken.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tov {

class TrackRecorder;

// Reads audio and video files the user imports, one file at a time on the caller's thread
// (which runs a Qt event loop). Files are opened as a MediaInput: regular files only,
// through FFmpeg with the "file" protocol only and a closed list of audio and video
// containers: playlist, concat and image-sequence demuxers are refused, so a crafted file
// cannot make FFmpeg read other files or the network. Both operations throw
// AudioFileImportError only.
namespace AudioFileImporter {

// The format importFile() feeds a recorder with: 32-bit float, deinterleaved, at the probe's
// rate and channel count. Make the recorder with it.
[[nodiscard]] AudioFormat decodingFormat(const AudioFileProbe& probe);

// Duration, rate and channels of the first audio track, whether there is video (cover art
// is not), the creation date, and whether the audio ends in damage. A raw stream (ADTS AAC,
// MP3) is decoded through for them, as importFile() decodes it, so that it is probed at the
// length it imports at. Reads a bounded amount beyond the audio the file holds, and ends at
// `token`'s cancel with decodeFailed.
// unreadable (also when nothing before the damage can be read), noReadPermission, notAFile,
// noAudioTrack, or tooShort below 1 s.
[[nodiscard]] QCoro::Task<AudioFileProbe> probe(QString path, CancelToken token = {});

// Decodes the first audio track (by stream order) into `recorder`, resampling each decoded
// frame into the recorder's input format (also when the file's format changes part-way),
// then finishes the recorder with the segment merge and returns its summary. Yields to the
// event loop every 64 decoded buffers and checks `token` before each and while reading. A
// damaged file gives what it holds, as AudioFileDecoder reads it. unreadable,
// noReadPermission, notAFile, noAudioTrack, or decodeFailed (cancelled, no frame decodes, a
// recorder error); after decodeFailed the recorder is left unfinished for the caller to
// discard, with the chunks written so far on disk. `recorder` must outlive the task.
[[nodiscard]] QCoro::Task<TrackSummary> importFile(QString path, TrackRecorder& recorder,
                                                   CancelToken token = {});

} // namespace AudioFileImporter

} // namespace tov
