#include "TovAudio/AudioFileDecoder.h"

#include "TovAudio/AudioConverter.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cmath>
#include <cstring>
#include <optional>

namespace tov {

namespace {

using Failure = AudioFileImportFailure;

// What a converter of decoded frames was made for.
struct FrameShape {
  int sampleFormat = -1;  // AVSampleFormat
  int channels = 0;
  int rate = 0;
  friend bool operator==(const FrameShape&, const FrameShape&) = default;
};

// The length of stream `index` of the file at `path` as its packets add up, read through
// without decoding: for a raw stream each packet says how many samples it decodes to. NaN
// when a packet does not say, or the file does not read to its end.
double packetSeconds(const QString& path, int index) {
  std::optional<MediaInput> input;
  try {
    input.emplace(path);
  } catch (const AudioFileImportError&) {
    return NAN;
  }
  AVFormatContext* context = input->context();
  double seconds = NAN;
  AVPacket* packet = av_packet_alloc();
  if (packet && index >= 0 && static_cast<unsigned>(index) < context->nb_streams) {
    for (unsigned i = 0; i < context->nb_streams; ++i)
      if (static_cast<int>(i) != index)
        context->streams[i]->discard = AVDISCARD_ALL;
    std::int64_t total = 0;
    int status = 0;
    while ((status = av_read_frame(context, packet)) >= 0) {
      const bool audio = packet->stream_index == index;
      const std::int64_t length = packet->duration;
      av_packet_unref(packet);
      if (audio && length <= 0) {
        status = AVERROR_INVALIDDATA;
        break;
      }
      total += audio ? length : 0;
    }
    if (status == AVERROR_EOF && total > 0)
      seconds = static_cast<double>(total) * av_q2d(context->streams[index]->time_base);
  }
  av_packet_free(&packet);
  return seconds;
}

} // namespace

struct AudioFileDecoder::Input {
  QString path;
  std::optional<MediaInput> media;
  AVFormatContext* context = nullptr;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int audioStream = -1;
  AudioFormat output;
  std::unique_ptr<AudioConverter> converter;
  FrameShape shape;
  bool endOfFile = false;
  bool drained = false;
  // After a seek: the time to go to, until the first decoded frame says where it begins;
  // then the output frames still to drop before it.
  std::optional<double> seekTargetSeconds;
  std::int64_t framesToSkip = 0;
  // The length counted from the packets, once asked for (NaN: they did not say).
  std::optional<double> countedSeconds;

  ~Input() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
  }

  [[nodiscard]] const AVStream& stream() const { return *context->streams[audioStream]; }

  // The converted audio of one decoded frame; an empty buffer when the decoder wants more
  // input. Throws decodeFailed.
  PcmBuffer convertFrame() {
    const AVFrame& decoded = *frame;
    const FrameShape current{decoded.format, decoded.ch_layout.nb_channels, decoded.sample_rate};
    PcmBuffer result;
    try {
      if (!converter || !(current == shape)) {
        // A change of shape part-way: the old converter passes on its tail first.
        PcmBuffer tail = converter ? converter->drain() : PcmBuffer();
        if (converter)
          qCInfo(audioLog) << "the file's audio changes part-way from" << shape.rate << "Hz"
                           << shape.channels << "channels to" << current.rate << "Hz"
                           << current.channels << "channels; resampling";
        converter = AudioConverter::makeForDecodedFrames(current.sampleFormat, current.channels,
                                                         current.rate, output);
        shape = current;
        if (!converter)
          throw AudioFileImportError(Failure::decodeFailed);
        result = converter->convertPlanes(decoded.extended_data, decoded.nb_samples);
        if (tail.frameLength() > 0)
          result = joined(std::move(tail), std::move(result));
      } else {
        result = converter->convertPlanes(decoded.extended_data, decoded.nb_samples);
      }
    } catch (const AudioFileImportError&) {
      av_frame_unref(frame);
      throw;
    } catch (const std::exception& error) {
      av_frame_unref(frame);
      qCWarning(audioLog) << "decoding stopped: a decoded frame did not convert:" << error.what();
      throw AudioFileImportError(Failure::decodeFailed);
    }
    av_frame_unref(frame);
    return result;
  }

  static PcmBuffer joined(PcmBuffer first, PcmBuffer second) {
    PcmBuffer both(first.format(), first.frameLength() + second.frameLength());
    both.setFrameLength(first.frameLength() + second.frameLength());
    for (int plane = 0; plane < both.planeCount(); ++plane) {
      auto into = both.plane(plane);
      const auto a = first.plane(plane);
      const auto b = second.plane(plane);
      std::memcpy(into.data(), a.data(), a.size());
      std::memcpy(into.data() + a.size(), b.data(), b.size());
    }
    return both;
  }

  // Drops the first `frames` frames of `buffer`.
  static PcmBuffer dropFront(const PcmBuffer& buffer, std::int64_t frames) {
    PcmBuffer rest(buffer.format(), buffer.frameLength() - frames);
    rest.setFrameLength(buffer.frameLength() - frames);
    const int bytesPerFrame = buffer.format().bytesPerFrame();
    for (int plane = 0; plane < rest.planeCount(); ++plane)
      std::memcpy(rest.plane(plane).data(), buffer.plane(plane).data() + frames * bytesPerFrame,
                  rest.plane(plane).size());
    return rest;
  }

  PcmBuffer decodeSome() {
    for (;;) {
      const int received = avcodec_receive_frame(decoder, frame);
      if (received == 0) {
        if (seekTargetSeconds) {
          const AVStream& audio = stream();
          const std::int64_t start = audio.start_time == AV_NOPTS_VALUE ? 0 : audio.start_time;
          const std::int64_t stamp = frame->best_effort_timestamp;
          const double frameStart =
              stamp == AV_NOPTS_VALUE ? 0 : static_cast<double>(stamp - start) * av_q2d(audio.time_base);
          framesToSkip = std::max<std::int64_t>(
              0, std::llround((*seekTargetSeconds - frameStart) * output.sampleRateHz));
          seekTargetSeconds.reset();
        }
        return convertFrame();
      }
      if (received == AVERROR_EOF) {
        if (drained || !converter)
          return {};
        drained = true;
        try {
          return converter->drain();
        } catch (const std::exception&) {
          throw AudioFileImportError(Failure::decodeFailed);
        }
      }
      if (received != AVERROR(EAGAIN))
        throw AudioFileImportError(Failure::decodeFailed);
      if (endOfFile)
        return {};
      const int status = av_read_frame(context, packet);
      if (status == AVERROR_EOF) {
        endOfFile = true;
        if (avcodec_send_packet(decoder, nullptr) < 0)
          throw AudioFileImportError(Failure::decodeFailed);
        continue;
      }
      if (status < 0)
        throw AudioFileImportError(Failure::decodeFailed);
      if (packet->stream_index != audioStream) {
        av_packet_unref(packet);
        continue;
      }
      const int sent = avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
      if (sent < 0)
        throw AudioFileImportError(Failure::decodeFailed);
    }
  }
};

AudioFileDecoder::AudioFileDecoder(const QString& path, const AudioFormat& output)
    : m_input(std::make_unique<Input>()) {
  Input& input = *m_input;
  input.path = path;
  input.output = output;
  input.media.emplace(path);
  input.context = input.media->context();
  for (unsigned i = 0; i < input.context->nb_streams; ++i) {
    if (input.audioStream < 0 && input.context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      input.audioStream = static_cast<int>(i);
    else
      input.context->streams[i]->discard = AVDISCARD_ALL;  // only the audio track is read
  }
  if (input.audioStream < 0)
    throw AudioFileImportError(Failure::noAudioTrack);
  const AVCodecParameters& parameters = *input.stream().codecpar;
  if (parameters.sample_rate <= 0 || parameters.ch_layout.nb_channels <= 0)
    throw AudioFileImportError(Failure::unreadable);
  const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
  if (!codec)
    throw AudioFileImportError(Failure::unreadable);
  input.decoder = avcodec_alloc_context3(codec);
  if (!input.decoder || avcodec_parameters_to_context(input.decoder, &parameters) < 0 ||
      avcodec_open2(input.decoder, codec, nullptr) < 0)
    throw AudioFileImportError(Failure::unreadable);
  input.packet = av_packet_alloc();
  input.frame = av_frame_alloc();
  if (!input.packet || !input.frame)
    throw AudioFileImportError(Failure::unreadable);
}

AudioFileDecoder::~AudioFileDecoder() = default;

double AudioFileDecoder::sampleRateHz() const {
  return m_input->stream().codecpar->sample_rate;
}

int AudioFileDecoder::channelCount() const {
  return m_input->stream().codecpar->ch_layout.nb_channels;
}

double AudioFileDecoder::durationSeconds() const {
  // A raw stream (ADTS AAC, MP3 without a frame count) states no length: FFmpeg guesses it
  // from the bit rate of its first packets, seconds off when the sound grows quieter.
  if (m_input->context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE &&
      m_input->context->duration != AV_NOPTS_VALUE) {
    if (!m_input->countedSeconds)
      m_input->countedSeconds = packetSeconds(m_input->path, m_input->audioStream);
    if (std::isfinite(*m_input->countedSeconds))
      return *m_input->countedSeconds;
  }
  const AVStream& audio = m_input->stream();
  if (audio.duration != AV_NOPTS_VALUE && audio.duration > 0)
    return static_cast<double>(audio.duration) * av_q2d(audio.time_base);
  if (m_input->context->duration != AV_NOPTS_VALUE)
    return static_cast<double>(m_input->context->duration) / AV_TIME_BASE;
  return NAN;
}

bool AudioFileDecoder::hasVideo() const {
  const AVFormatContext& context = *m_input->context;
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVStream& stream = *context.streams[i];
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
      return true;
  }
  return false;
}

std::optional<QDateTime> AudioFileDecoder::creationDate() const {
  const AVDictionaryEntry* entry =
      av_dict_get(m_input->context->metadata, "creation_time", nullptr, 0);
  if (!entry)
    return std::nullopt;
  QDateTime date = QDateTime::fromString(QString::fromUtf8(entry->value), Qt::ISODateWithMs);
  if (!date.isValid())
    return std::nullopt;
  return date.toUTC();
}

PcmBuffer AudioFileDecoder::next() {
  Input& input = *m_input;
  for (;;) {
    PcmBuffer buffer = input.decodeSome();
    if (buffer.frameLength() == 0 && (input.endOfFile || input.drained)) {
      if (input.drained || !input.converter)
        return buffer;
      continue;  // the decoder's last frames or the resampler's tail follow
    }
    if (input.framesToSkip >= buffer.frameLength()) {
      input.framesToSkip -= buffer.frameLength();
      continue;
    }
    if (input.framesToSkip > 0) {
      buffer = Input::dropFront(buffer, input.framesToSkip);
      input.framesToSkip = 0;
    }
    return buffer;
  }
}

void AudioFileDecoder::seek(std::chrono::milliseconds position) {
  Input& input = *m_input;
  const AVStream& audio = input.stream();
  const std::int64_t start = audio.start_time == AV_NOPTS_VALUE ? 0 : audio.start_time;
  const double seconds = static_cast<double>(position.count()) / 1000.0;
  // To the packet at or before the time; the first decoded frame's time stamp then says how
  // much to drop, so the position is exact whatever the container's seeking precision.
  const std::int64_t stamp =
      start + static_cast<std::int64_t>(std::floor(seconds / av_q2d(audio.time_base)));
  if (av_seek_frame(input.context, input.audioStream, stamp, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(input.context, input.audioStream, start, AVSEEK_FLAG_BACKWARD) < 0)
    throw AudioFileImportError(Failure::decodeFailed);
  avcodec_flush_buffers(input.decoder);
  input.converter.reset();
  input.endOfFile = false;
  input.drained = false;
  input.framesToSkip = 0;
  input.seekTargetSeconds = seconds;
}

} // namespace tov
