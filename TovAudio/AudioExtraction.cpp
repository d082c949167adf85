/*
 * Turns a video's first audio track into an M4A file along one of two paths, chosen by the track's
 * codec. Both paths report failure by throwing, and cleanup is left to destructors: Input and
 * Output release FFmpeg's objects, and PartialFile then deletes what was written. On the copying
 * path the order is fixed: openOutput() creates the muxer and its stream, the stream's parameters
 * are filled in, startWriting() writes the header, packets follow, and finishWriting() writes the
 * trailer and closes the file.
 */
#include "TovAudio/AudioExtraction.h"

#include "TovAudio/AudioFileDecoder.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/FfmpegLog.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/M4AWriter.h"
#include "TovAudio/MediaInput.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/TrackRecorderError.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tov::AudioExtraction {

namespace {

using Failure = AudioFileImportFailure;

constexpr int fallbackRateHz = 48000;
constexpr int bitRatePerChannel = 64000;

struct Input {
  // The context belongs to media, so media must stay declared before it: members are initialised
  // in that order.
  explicit Input(const QString& path) : media(path), context(media.context()) {}
  ~Input() { av_packet_free(&packet); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  MediaInput media;
  AVFormatContext* context;
  // Null when memory runs out; extractToM4A() checks it before the first read.
  AVPacket* packet = av_packet_alloc();
};

// The M4A file an AAC track is copied into.
struct Output {
  AVFormatContext* context = nullptr;
  // Owned by context and freed with it.
  AVStream* stream = nullptr;
  ~Output() {
    if (context) {
      // Still open only when an error cut the writing short, since finishWriting() leaves pb null.
      // Freeing the context does not close it, so this comes first.
      if (context->pb)
        avio_closep(&context->pb);
      avformat_free_context(context);
    }
  }
};

// Removes the destination unless the extraction got to its end.
struct PartialFile {
  QString path;
  bool complete = false;
  ~PartialFile() {
    if (!complete)
      ::unlink(QFile::encodeName(path).constData());
  }
};

// A failure of writing the destination: the disk's own error when FFmpeg carries one.
void checkWrite(int status, const char* step, const QString& destination) {
  if (status >= 0)
    return;
  qCWarning(audioLog) << "audio extraction could not write" << destination << "at" << step << ":"
                      << ffmpegErrorText(status);
  // FFmpeg returns system errors as negated errno values, so -28 is errno 28 (ENOSPC) on macOS and
  // Linux. Its own codes, such as AVERROR_EOF, are far larger in magnitude and carry no errno.
  if (-status > 0 && -status < 4096)
    throw AudioFileError::fromErrno(-status, destination);
  throw AudioFileImportError(Failure::decodeFailed);
}

void checkExtractionStep(int status, const char* step, Failure failure) {
  if (status >= 0)
    return;
  qCWarning(audioLog) << "audio extraction stopped at" << step << ":" << ffmpegErrorText(status);
  throw AudioFileImportError(failure);
}

void openOutput(Output& output) {
  // The iPod flavour of MP4 is the M4A file.
  checkExtractionStep(avformat_alloc_output_context2(&output.context, nullptr, "ipod", nullptr),
                      "muxer", Failure::unreadable);
  output.stream = avformat_new_stream(output.context, nullptr);
  if (!output.stream)
    throw AudioFileImportError(Failure::unreadable);
}

void startWriting(Output& output, const QString& destination) {
  // The explicit protocol keeps FFmpeg from taking a colon in the path for the end of a protocol
  // name, as in "a:b.m4a".
  const QByteArray url = "file:" + QFile::encodeName(destination);
  checkWrite(avio_open(&output.context->pb, url.constData(), AVIO_FLAG_WRITE), "open",
             destination);
  checkWrite(avformat_write_header(output.context, nullptr), "header", destination);
}

void finishWriting(Output& output, const QString& destination) {
  checkWrite(av_write_trailer(output.context), "trailer", destination);
  // Closing flushes what is still buffered, so a full disk may show only here; the destructor
  // would ignore that error.
  checkWrite(avio_closep(&output.context->pb), "close", destination);
}

int firstAudioStream(const AVFormatContext& context) {
  for (unsigned i = 0; i < context.nb_streams; ++i)
    if (context.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      return static_cast<int>(i);
  return -1;
}

void copyAAC(Input& input, int audioIndex, const QString& destination) {
  const AVStream& audio = *input.context->streams[audioIndex];
  for (unsigned i = 0; i < input.context->nb_streams; ++i)
    if (static_cast<int>(i) != audioIndex)
      input.context->streams[i]->discard = AVDISCARD_ALL;
  Output output;
  openOutput(output);
  checkExtractionStep(avcodec_parameters_copy(output.stream->codecpar, audio.codecpar),
                      "parameters", Failure::unreadable);
  // The source container's tag may not be valid in MP4; with 0 the muxer picks its own.
  output.stream->codecpar->codec_tag = 0;
  // Only a request: writing the header may replace it, which is why each packet is rescaled below.
  output.stream->time_base = audio.time_base;
  startWriting(output, destination);
  for (;;) {
    const int status = input.media.readPacket(input.packet);
    if (status == AVERROR_EOF)
      break;
    checkExtractionStep(status, "read", Failure::decodeFailed);
    // Discarding is a hint to the demuxer, so packets of other streams can still arrive.
    if (input.packet->stream_index != audioIndex) {
      av_packet_unref(input.packet);
      continue;
    }
    // For example, a stamp of 1000 in units of 1/1000 s becomes 44100 in units of 1/44100 s.
    av_packet_rescale_ts(input.packet, audio.time_base, output.stream->time_base);
    input.packet->stream_index = output.stream->index;
    // The byte position in the source means nothing in the new file; -1 stands for unknown.
    input.packet->pos = -1;
    const int written = av_interleaved_write_frame(output.context, input.packet);
    av_packet_unref(input.packet);
    checkWrite(written, "write", destination);
  }
  finishWriting(output, destination);
}

// Encodes the decoder's audio; the encoder's refusals end the extraction as decodeFailed.
void transcode(const QString& video, double trackRateHz, int trackChannels,
               const QString& destination) {
  const int rate = M4AWriter::takesSampleRate(trackRateHz) ? static_cast<int>(trackRateHz)
                                                            : fallbackRateHz;
  // Six channels become 2, and a stated count of 0 becomes 1.
  const int channels = std::clamp(trackChannels, 1, 2);
  // The decoder converts to the very rate and channel count the writer is given, one float plane
  // per channel.
  AudioFileDecoder decoder(video, AudioFormat{.sampleRateHz = static_cast<double>(rate),
                                              .channelCount = channels,
                                              .sampleType = SampleType::float32,
                                              .interleaving = Interleaving::deinterleaved});
  try {
    M4AWriter writer(destination, rate, channels, bitRatePerChannel);
    std::vector<const float*> planes(static_cast<std::size_t>(channels));
    for (;;) {
      const PcmBuffer buffer = decoder.next();
      // AudioFileDecoder::next() passes over empty buffers part-way, so an empty one means the
      // end.
      if (buffer.frameLength() == 0)
        break;
      for (int channel = 0; channel < channels; ++channel)
        planes[static_cast<std::size_t>(channel)] = buffer.samples<float>(channel).data();
      writer.write(planes.data(), buffer.frameLength());
    }
    writer.finish();
  } catch (const TrackRecorderError&) {
    throw AudioFileImportError(Failure::decodeFailed);
  }
}

} // namespace

void extractToM4A(const QString& video, const QString& destination) {
  // Declared first so that it is destroyed last, after the output has been closed.
  PartialFile partial{destination};
  double rate = 0;
  int channels = 0;
  {
    Input input(video);
    if (!input.packet)
      throw AudioFileImportError(Failure::unreadable);
    const int audioIndex = firstAudioStream(*input.context);
    if (audioIndex < 0)
      throw AudioFileImportError(Failure::noAudioTrack);
    const AVCodecParameters& audio = *input.context->streams[audioIndex]->codecpar;
    if (audio.codec_id == AV_CODEC_ID_AAC) {
      copyAAC(input, audioIndex, destination);
      partial.complete = true;
      return;
    }
    // Copied out because the parameters go with the input at the end of this block; the decoder
    // then opens the video anew.
    rate = audio.sample_rate;
    channels = audio.ch_layout.nb_channels;
  }
  transcode(video, rate, channels, destination);
  partial.complete = true;
}

} // namespace tov::AudioExtraction
