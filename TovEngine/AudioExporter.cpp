#include "TovEngine/AudioExporter.h"

#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/TrackMixer.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingAudioAsset.h"
#include "TovEngine/PlayerError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace tov::AudioExporter {

namespace {

constexpr int outputRateHz = 48000;
constexpr int bitRatePerChannel = 64000;

// An FFmpeg status that carries an errno is a file-system failure; any other failure of
// the encoding chain is the export's own.
[[noreturn]] void fail(int status, const char* step, const QString& path) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  qCWarning(engineLog) << "audio export failed at" << step << "for" << path << ":" << text;
  if (status < 0 && -status < 4096)
    throw std::system_error(-status, std::generic_category(), path.toStdString());
  throw PlayerError(PlayerFailure::unreadable);
}

void check(int status, const char* step, const QString& path) {
  if (status < 0)
    fail(status, step, path);
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
  QString path;
  ~TemporaryFile() {
    if (!path.isEmpty())
      ::unlink(QFile::encodeName(path).constData());
  }
};

struct Encoding {
  AVCodecContext* encoder = nullptr;
  AVFormatContext* output = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::int64_t encodedFrames = 0;

  ~Encoding() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (output) {
      if (output->pb)
        avio_closep(&output->pb);
      avformat_free_context(output);
    }
  }
};

void openEncoder(Encoding& encoding, int channels, const QString& temporary) {
  check(avformat_alloc_output_context2(&encoding.output, nullptr, "mp4", nullptr), "muxer",
        temporary);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec)
    fail(AVERROR_ENCODER_NOT_FOUND, "encoder", temporary);
  encoding.encoder = avcodec_alloc_context3(codec);
  if (!encoding.encoder)
    fail(AVERROR(ENOMEM), "encoder", temporary);
  AVCodecContext& encoder = *encoding.encoder;
  encoder.sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder.sample_rate = outputRateHz;
  av_channel_layout_default(&encoder.ch_layout, channels);
  encoder.bit_rate = static_cast<std::int64_t>(bitRatePerChannel) * channels;
  encoder.time_base = {1, outputRateHz};
  if (encoding.output->oformat->flags & AVFMT_GLOBALHEADER)
    encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(&encoder, codec, nullptr), "encoder", temporary);
  encoding.stream = avformat_new_stream(encoding.output, nullptr);
  if (!encoding.stream)
    fail(AVERROR(ENOMEM), "stream", temporary);
  check(avcodec_parameters_from_context(encoding.stream->codecpar, &encoder), "stream", temporary);
  encoding.stream->time_base = encoder.time_base;
  const QByteArray url = "file:" + QFile::encodeName(temporary);
  check(avio_open(&encoding.output->pb, url.constData(), AVIO_FLAG_WRITE), "open", temporary);
  check(avformat_write_header(encoding.output, nullptr), "header", temporary);
  encoding.frame = av_frame_alloc();
  encoding.packet = av_packet_alloc();
  if (!encoding.frame || !encoding.packet)
    fail(AVERROR(ENOMEM), "encoder", temporary);
}

void writePackets(Encoding& encoding, const QString& temporary) {
  for (;;) {
    const int status = avcodec_receive_packet(encoding.encoder, encoding.packet);
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
      return;
    check(status, "encode", temporary);
    av_packet_rescale_ts(encoding.packet, encoding.encoder->time_base, encoding.stream->time_base);
    encoding.packet->stream_index = encoding.stream->index;
    check(av_interleaved_write_frame(encoding.output, encoding.packet), "write", temporary);
  }
}

// Encodes the mix frame after frame; the last frame may be short. A file that stops
// decoding part-way fails the export.
void encodeMix(Encoding& encoding, TrackMixer& mixer, const CancelToken& token,
               const QString& temporary) {
  const int channels = encoding.encoder->ch_layout.nb_channels;
  const int frameSize = encoding.encoder->frame_size;
  std::vector<float> interleaved(static_cast<std::size_t>(frameSize) * channels);
  for (;;) {
    token.throwIfCancelled();
    std::int64_t frames = 0;
    try {
      frames = mixer.read(interleaved.data(), frameSize);
    } catch (const AudioFileImportError& error) {
      qCWarning(engineLog) << "audio export stopped: a file did not decode:" << error.what();
      throw PlayerError(PlayerFailure::unreadable);
    }
    if (frames == 0)
      break;
    AVFrame& frame = *encoding.frame;
    frame.format = AV_SAMPLE_FMT_FLTP;
    frame.sample_rate = outputRateHz;
    check(av_channel_layout_copy(&frame.ch_layout, &encoding.encoder->ch_layout), "encode",
          temporary);
    frame.nb_samples = static_cast<int>(frames);
    check(av_frame_get_buffer(&frame, 0), "encode", temporary);
    for (int channel = 0; channel < channels; ++channel) {
      auto* plane = reinterpret_cast<float*>(frame.extended_data[channel]);
      for (std::int64_t i = 0; i < frames; ++i)
        plane[i] = interleaved[static_cast<std::size_t>(i * channels + channel)];
    }
    frame.pts = encoding.encodedFrames;
    encoding.encodedFrames += frames;
    const int sent = avcodec_send_frame(encoding.encoder, &frame);
    av_frame_unref(&frame);
    check(sent, "encode", temporary);
    writePackets(encoding, temporary);
    if (frames < frameSize)
      break;
  }
  check(avcodec_send_frame(encoding.encoder, nullptr), "encode", temporary);
  writePackets(encoding, temporary);
}

// The renamed file survives a crash right after the rename only if its bytes are on disk.
void flushToDisk(const QString& path) {
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0 || ::fsync(descriptor) != 0) {
    const int code = errno;
    if (descriptor >= 0)
      ::close(descriptor);
    throw std::system_error(code, std::generic_category(), path.toStdString());
  }
  ::close(descriptor);
}

} // namespace

void exportM4A(const QStringList& paths, const QString& destination, CancelToken token) {
  const MeetingAudioComposition composition =
      MeetingAudioAsset::makeComposition(paths, CompositionMode::strict);
  token.throwIfCancelled();

  int channels = 1;
  for (const MeetingAudioComposition::Track& track : composition.tracks) {
    for (const MeetingAudioComposition::Piece& piece : track.pieces)
      channels = std::max(channels, std::min(piece.channelCount, 2));
  }
  std::optional<TrackMixer> mixer;
  try {
    mixer.emplace(composition.tracks,
                  TrackMixer::Options{.sampleRateHz = outputRateHz, .channelCount = channels});
  } catch (const AudioFileImportError& error) {
    qCWarning(engineLog) << "audio export cannot start the mix:" << error.what();
    throw PlayerError(PlayerFailure::unreadable);
  }

  // Beside the destination, so the final rename stays on one file system and replaces the
  // earlier file in one step.
  const QFileInfo target(destination);
  TemporaryFile temporary{
      target.absoluteDir().filePath(QStringLiteral("export-") +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                    QStringLiteral(".m4a"))};
  {
    Encoding encoding;
    openEncoder(encoding, channels, temporary.path);
    encodeMix(encoding, *mixer, token, temporary.path);
    check(av_write_trailer(encoding.output), "trailer", temporary.path);
    check(avio_closep(&encoding.output->pb), "close", temporary.path);
  }
  flushToDisk(temporary.path);
  const QByteArray to = QFile::encodeName(target.absoluteFilePath());
  if (::rename(QFile::encodeName(temporary.path).constData(), to.constData()) != 0)
    throw std::system_error(errno, std::generic_category(), destination.toStdString());
  temporary.path.clear();
}

} // namespace tov::AudioExporter
