#include "TovAudio/AudioFileImporter.h"

#include "TovAudio/AudioConverter.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/FfmpegLog.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/TrackRecorder.h"

#include <QFile>
#include <QFileInfo>

#include <QCoro/QCoroTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <chrono>
#include <cmath>
#include <memory>

namespace tov::AudioFileImporter {

namespace {

using Failure = AudioFileImportFailure;

// Containers of audio and video an import may use. Everything else, playlists (hls, dash),
// concat lists and image sequences in particular, is refused before its header is read.
constexpr const char* allowedDemuxers =
    "mov,matroska,mp3,flac,ogg,wav,w64,aac,caf,aiff,asf,avi,flv,mpegts,mpeg,amr,ac3,eac3,au,"
    "wv,ape,dts";

constexpr int yieldEveryPackets = 64;

// What a converter of decoded frames was made for.
struct FrameShape {
  int sampleFormat = -1;  // AVSampleFormat
  int channels = 0;
  int rate = 0;
  friend bool operator==(const FrameShape&, const FrameShape&) = default;
};

struct Input {
  AVFormatContext* context = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int audioStream = -1;

  ~Input() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&context);
  }
};

std::unique_ptr<Input> openInput(const QString& path) {
  limitFfmpegLogToErrors();
  auto input = std::make_unique<Input>();
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", allowedDemuxers, 0);
  // "file:" keeps a colon in the name from being read as another protocol.
  const QByteArray url =
      "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
  const int status = avformat_open_input(&input->context, url.constData(), nullptr, &options);
  av_dict_free(&options);
  if (status < 0)
    throw AudioFileImportError(Failure::unreadable);
  if (avformat_find_stream_info(input->context, nullptr) < 0)
    throw AudioFileImportError(Failure::unreadable);
  for (unsigned i = 0; i < input->context->nb_streams; ++i) {
    if (input->context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      input->audioStream = static_cast<int>(i);
      break;
    }
  }
  return input;
}

const AVCodecParameters& audioParameters(const Input& input) {
  if (input.audioStream < 0)
    throw AudioFileImportError(Failure::noAudioTrack);
  const auto& parameters = *input.context->streams[input.audioStream]->codecpar;
  if (parameters.sample_rate <= 0 || parameters.ch_layout.nb_channels <= 0)
    throw AudioFileImportError(Failure::unreadable);
  return parameters;
}

std::optional<QDateTime> creationDate(const AVDictionary* metadata) {
  const AVDictionaryEntry* entry = av_dict_get(metadata, "creation_time", nullptr, 0);
  if (!entry)
    return std::nullopt;
  QDateTime date = QDateTime::fromString(QString::fromUtf8(entry->value), Qt::ISODateWithMs);
  if (!date.isValid())
    return std::nullopt;
  return date.toUTC();
}

} // namespace

AudioFormat decodingFormat(const AudioFileProbe& probe) {
  return {.sampleRateHz = probe.sampleRate,
          .channelCount = probe.channelCount,
          .sampleType = SampleType::float32,
          .interleaving = Interleaving::deinterleaved};
}

QCoro::Task<AudioFileProbe> probe(QString path) {
  const auto input = openInput(path);
  const auto& parameters = audioParameters(*input);
  const AVFormatContext& context = *input->context;
  const AVStream& audio = *context.streams[input->audioStream];

  AudioFileProbe result;
  result.sampleRate = parameters.sample_rate;
  result.channelCount = parameters.ch_layout.nb_channels;
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVStream& stream = *context.streams[i];
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
      result.hasVideo = true;
  }
  double seconds = NAN;
  if (audio.duration != AV_NOPTS_VALUE && audio.duration > 0)
    seconds = static_cast<double>(audio.duration) * av_q2d(audio.time_base);
  else if (context.duration != AV_NOPTS_VALUE)
    seconds = static_cast<double>(context.duration) / AV_TIME_BASE;
  if (!std::isfinite(seconds))
    throw AudioFileImportError(Failure::unreadable);
  if (seconds < 1)
    throw AudioFileImportError(Failure::tooShort);
  result.durationSeconds = seconds;
  result.recordedAt = creationDate(context.metadata);
  co_return result;
}

QCoro::Task<TrackSummary> importFile(QString path, TrackRecorder& recorder, CancelToken token) {
  const auto input = openInput(path);
  const auto& parameters = audioParameters(*input);
  const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
  if (!codec)
    throw AudioFileImportError(Failure::unreadable);
  input->decoder = avcodec_alloc_context3(codec);
  if (!input->decoder || avcodec_parameters_to_context(input->decoder, &parameters) < 0 ||
      avcodec_open2(input->decoder, codec, nullptr) < 0)
    throw AudioFileImportError(Failure::unreadable);
  input->packet = av_packet_alloc();
  input->frame = av_frame_alloc();
  if (!input->packet || !input->frame)
    throw AudioFileImportError(Failure::unreadable);
  // Only the audio track is read; video and other streams are skipped by the demuxer.
  for (unsigned i = 0; i < input->context->nb_streams; ++i) {
    if (static_cast<int>(i) != input->audioStream)
      input->context->streams[i]->discard = AVDISCARD_ALL;
  }

  const AudioFormat target = recorder.inputFormat();
  std::unique_ptr<AudioConverter> converter;
  FrameShape shape;

  const auto append = [&](const PcmBuffer& buffer) {
    if (buffer.frameLength() == 0)
      return;
    try {
      recorder.append(buffer);
    } catch (const std::exception& error) {
      qCWarning(audioLog) << "import stopped: the recorder refused a buffer:" << error.what();
      throw AudioFileImportError(Failure::decodeFailed);
    }
  };
  // Each decoded frame is brought into the recorder's format; a frame of another shape than
  // the one before gets a converter of its own, after the old one has passed on its tail.
  const auto deliverFrames = [&] {
    for (;;) {
      const int status = avcodec_receive_frame(input->decoder, input->frame);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
        return;
      if (status < 0)
        throw AudioFileImportError(Failure::decodeFailed);
      const AVFrame& frame = *input->frame;
      const FrameShape current{frame.format, frame.ch_layout.nb_channels, frame.sample_rate};
      try {
        if (!converter || !(current == shape)) {
          if (converter)
            append(converter->drain());
          if (converter)
            qCInfo(audioLog) << "the file's audio changes part-way from" << shape.rate << "Hz"
                             << shape.channels << "channels to" << current.rate << "Hz"
                             << current.channels << "channels; resampling";
          converter = AudioConverter::makeForDecodedFrames(current.sampleFormat, current.channels,
                                                           current.rate, target);
          shape = current;
          if (!converter)
            throw AudioFileImportError(Failure::decodeFailed);
        }
        append(converter->convertPlanes(frame.extended_data, frame.nb_samples));
      } catch (const AudioFileImportError&) {
        av_frame_unref(input->frame);
        throw;
      } catch (const std::exception& error) {
        av_frame_unref(input->frame);
        qCWarning(audioLog) << "import stopped: a decoded frame did not convert:" << error.what();
        throw AudioFileImportError(Failure::decodeFailed);
      }
      av_frame_unref(input->frame);
    }
  };

  for (int number = 1;; ++number) {
    if (number % yieldEveryPackets == 0)
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (token.isCancelled())
      throw AudioFileImportError(Failure::decodeFailed);
    const int status = av_read_frame(input->context, input->packet);
    if (status == AVERROR_EOF)
      break;
    if (status < 0)
      throw AudioFileImportError(Failure::decodeFailed);
    if (input->packet->stream_index != input->audioStream) {
      av_packet_unref(input->packet);
      continue;
    }
    const int sent = avcodec_send_packet(input->decoder, input->packet);
    av_packet_unref(input->packet);
    if (sent < 0)
      throw AudioFileImportError(Failure::decodeFailed);
    deliverFrames();
  }
  if (avcodec_send_packet(input->decoder, nullptr) < 0)
    throw AudioFileImportError(Failure::decodeFailed);
  deliverFrames();
  if (converter) {
    try {
      append(converter->drain());
    } catch (const AudioFileImportError&) {
      throw;
    } catch (const std::exception&) {
      throw AudioFileImportError(Failure::decodeFailed);
    }
  }
  try {
    co_return recorder.finishWriting(SegmentMerge::now);
  } catch (const std::exception& error) {
    qCWarning(audioLog) << "import stopped: the recorder could not finish:" << error.what();
    throw AudioFileImportError(Failure::decodeFailed);
  }
}

} // namespace tov::AudioFileImporter
