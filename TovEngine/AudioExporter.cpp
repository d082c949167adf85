#include "TovEngine/AudioExporter.h"

#include "TovAudio/AudioFileDecoder.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/PcmBuffer.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingAudioAsset.h"
#include "TovEngine/PlayerError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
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
  AVFilterGraph* graph = nullptr;
  AVFilterContext* sink = nullptr;
  AVCodecContext* encoder = nullptr;
  AVFormatContext* output = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::int64_t encodedFrames = 0;
  bool flushed = false;

  ~Encoding() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (output) {
      if (output->pb)
        avio_closep(&output->pb);
      avformat_free_context(output);
    }
    avfilter_graph_free(&graph);
  }
};

// One track of the composition, read file after file.
struct TrackFeed {
  QStringList paths;
  qsizetype nextPath = 0;
  std::unique_ptr<AudioFileDecoder> decoder;
  AVFilterContext* source = nullptr;
  std::int64_t fedFrames = 0;
  bool ended = false;
};

AVFilterContext* makeFilter(AVFilterGraph* graph, const char* filter, const char* name,
                            const QByteArray& arguments, const QString& path) {
  AVFilterContext* context = nullptr;
  check(avfilter_graph_create_filter(&context, avfilter_get_by_name(filter), name,
                                     arguments.isEmpty() ? nullptr : arguments.constData(),
                                     nullptr, graph),
        filter, path);
  return context;
}

QByteArray layoutName(int channels) { return channels == 1 ? "mono" : "stereo"; }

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

// Every source feeds one input of `amix`, whose longest input sets the length; the sink
// hands out frames of the encoder's size.
void buildGraph(Encoding& encoding, std::vector<TrackFeed>& feeds, int channels,
                const QString& temporary) {
  encoding.graph = avfilter_graph_alloc();
  if (!encoding.graph)
    fail(AVERROR(ENOMEM), "filter graph", temporary);
  const QByteArray layout = layoutName(channels);
  const QByteArray sourceArguments = "time_base=1/" + QByteArray::number(outputRateHz) +
                                     ":sample_rate=" + QByteArray::number(outputRateHz) +
                                     ":sample_fmt=fltp:channel_layout=" + layout;
  AVFilterContext* mix =
      makeFilter(encoding.graph, "amix", "mix",
                 "inputs=" + QByteArray::number(feeds.size()) + ":duration=longest", temporary);
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    const QByteArray name = "track" + QByteArray::number(i);
    feeds[i].source =
        makeFilter(encoding.graph, "abuffer", name.constData(), sourceArguments, temporary);
    check(avfilter_link(feeds[i].source, 0, mix, static_cast<unsigned>(i)), "link", temporary);
  }
  AVFilterContext* format =
      makeFilter(encoding.graph, "aformat", "format",
                 "sample_fmts=fltp:sample_rates=" + QByteArray::number(outputRateHz) +
                     ":channel_layouts=" + layout,
                 temporary);
  encoding.sink = makeFilter(encoding.graph, "abuffersink", "out", {}, temporary);
  check(avfilter_link(mix, 0, format, 0), "link", temporary);
  check(avfilter_link(format, 0, encoding.sink, 0), "link", temporary);
  check(avfilter_graph_config(encoding.graph, nullptr), "filter graph", temporary);
  av_buffersink_set_frame_size(encoding.sink, encoding.encoder->frame_size);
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

// Encodes what the mix has ready; at the end of the mix also flushes the encoder.
void encodeMixed(Encoding& encoding, const QString& temporary) {
  while (!encoding.flushed) {
    const int status = av_buffersink_get_frame(encoding.sink, encoding.frame);
    if (status == AVERROR(EAGAIN))
      return;
    if (status == AVERROR_EOF) {
      encoding.flushed = true;
      check(avcodec_send_frame(encoding.encoder, nullptr), "encode", temporary);
      writePackets(encoding, temporary);
      return;
    }
    check(status, "mix", temporary);
    encoding.frame->pts = encoding.encodedFrames;
    encoding.encodedFrames += encoding.frame->nb_samples;
    const int sent = avcodec_send_frame(encoding.encoder, encoding.frame);
    av_frame_unref(encoding.frame);
    check(sent, "encode", temporary);
    writePackets(encoding, temporary);
  }
}

void feed(TrackFeed& track, const AudioFormat& format, const QString& temporary) {
  try {
    for (;;) {
      if (!track.decoder) {
        if (track.nextPath == track.paths.size()) {
          track.ended = true;
          check(av_buffersrc_add_frame(track.source, nullptr), "mix", temporary);
          return;
        }
        track.decoder = std::make_unique<AudioFileDecoder>(track.paths[track.nextPath++], format);
      }
      const PcmBuffer buffer = track.decoder->next();
      if (buffer.frameLength() == 0) {
        track.decoder.reset();
        continue;
      }
      AVFrame* frame = av_frame_alloc();
      if (!frame)
        fail(AVERROR(ENOMEM), "mix", temporary);
      frame->format = AV_SAMPLE_FMT_FLTP;
      frame->sample_rate = outputRateHz;
      av_channel_layout_default(&frame->ch_layout, format.channelCount);
      frame->nb_samples = static_cast<int>(buffer.frameLength());
      frame->pts = track.fedFrames;
      int status = av_frame_get_buffer(frame, 0);
      if (status >= 0) {
        for (int channel = 0; channel < format.channelCount; ++channel) {
          const auto plane = buffer.plane(channel);
          std::memcpy(frame->extended_data[channel], plane.data(), plane.size());
        }
        status = av_buffersrc_add_frame(track.source, frame);
      }
      av_frame_free(&frame);
      check(status, "mix", temporary);
      track.fedFrames += buffer.frameLength();
      return;
    }
  } catch (const AudioFileImportError& error) {
    qCWarning(engineLog) << "audio export stopped: a file of"
                         << track.paths.value(track.nextPath - 1) << "did not decode:"
                         << error.what();
    throw PlayerError(PlayerFailure::unreadable);
  }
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
  std::vector<TrackFeed> feeds;
  for (const MeetingAudioComposition::Track& track : composition.tracks) {
    TrackFeed feedOfTrack;
    for (const MeetingAudioComposition::Piece& piece : track.pieces) {
      feedOfTrack.paths.append(piece.path);
      channels = std::max(channels, std::min(piece.channelCount, 2));
    }
    feeds.push_back(std::move(feedOfTrack));
  }
  const AudioFormat format{.sampleRateHz = outputRateHz,
                           .channelCount = channels,
                           .sampleType = SampleType::float32,
                           .interleaving = Interleaving::deinterleaved};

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
    buildGraph(encoding, feeds, channels, temporary.path);
    for (;;) {
      token.throwIfCancelled();
      // The track fed least so far goes next, so amix never holds much of one track while
      // it waits for another.
      TrackFeed* next = nullptr;
      for (TrackFeed& candidate : feeds) {
        if (!candidate.ended && (!next || candidate.fedFrames < next->fedFrames))
          next = &candidate;
      }
      if (!next)
        break;
      feed(*next, format, temporary.path);
      encodeMixed(encoding, temporary.path);
    }
    encodeMixed(encoding, temporary.path);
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
