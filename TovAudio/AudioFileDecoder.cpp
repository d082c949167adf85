#include "TovAudio/AudioFileDecoder.h"

#include "TovAudio/AudioConverter.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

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

// An ADTS frame that holds less than its header says (a file cut off in it), or its header
// and nothing else. No encoder writes an empty frame (a frame holds at least its end
// marker): a run of them after the audio is damage, not hours of sound.
bool isBrokenAdtsFrame(const AVPacket& packet) {
  if (packet.size < 7 || packet.data[0] != 0xFF || (packet.data[1] & 0xF6) != 0xF0)
    return false;
  const int headerBytes = (packet.data[1] & 0x01) ? 7 : 9;  // 9 with a checksum
  const int statedBytes =
      ((packet.data[3] & 0x03) << 11) | (packet.data[4] << 3) | (packet.data[5] >> 5);
  return packet.size <= headerBytes || packet.size < statedBytes;
}

// An MPEG audio frame (layer II or III) that holds less than its header says: a file cut off
// in it. Of a free-format frame the header says no size.
bool isCutMp3Frame(const AVPacket& packet) {
  if (packet.size < 4 || packet.data[0] != 0xFF || (packet.data[1] & 0xE0) != 0xE0)
    return false;
  const int version = (packet.data[1] >> 3) & 0x03;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (packet.data[1] >> 1) & 0x03;    // 1: III, 2: II
  const int bitrateIndex = packet.data[2] >> 4;
  const int rateIndex = (packet.data[2] >> 2) & 0x03;
  if (version == 1 || (layer != 1 && layer != 2) || bitrateIndex == 0 || bitrateIndex == 15 ||
      rateIndex == 3)
    return false;
  static constexpr int mpeg1Layer3[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                        112, 128, 160, 192, 224, 256, 320};
  static constexpr int mpeg1Layer2[] = {0,   32,  48,  56,  64,  80,  96, 112,
                                        128, 160, 192, 224, 256, 320, 384};
  static constexpr int mpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr int rates[] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int kbps =
      mpeg1 ? (layer == 1 ? mpeg1Layer3 : mpeg1Layer2)[bitrateIndex] : mpeg2[bitrateIndex];
  const int rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int bytesPerKbps = (layer == 1 && !mpeg1) ? 72 : 144;
  const int statedBytes = bytesPerKbps * kbps * 1000 / rate + ((packet.data[2] >> 1) & 0x01);
  return packet.size < statedBytes;
}

// The packets of one audio stream, up to where its audio ends: the file's end, or damage
// (a read error or a bound of the input, data in which the demuxer finds no further frame,
// an ADTS frame cut short or empty, an MP3 frame cut short). A packet the demuxer marks corrupt
// (one cut short) is still handed on for the decoder to make what it can of it; when the audio ends
// with one, that end is damaged too. The probe's read-through and the decoder both read a file
// through this, so the length the probe counts is the length the decoder yields.
class AudioPackets {
public:
  AudioPackets(MediaInput& input, int stream)
      : m_input(input),
        m_stream(stream),
        m_adts(std::strcmp(input.context()->iformat->name, "aac") == 0),
        m_mp3(std::strcmp(input.context()->iformat->name, "mp3") == 0) {}

  // The stream's next packet into `packet`; false once the audio has ended. Throws
  // decodeFailed when the input's token is cancelled.
  bool next(AVPacket* packet) {
    while (!m_ended) {
      const int status = m_input.readPacket(packet);
      const MediaInput::Stop stop = m_input.stop();
      // After a stop, a packet is only what a parser pieced together of what was read
      // before it.
      if (status >= 0 && stop != MediaInput::Stop::none)
        av_packet_unref(packet);
      if (stop == MediaInput::Stop::cancelled)
        throw AudioFileImportError(Failure::decodeFailed);
      if (status < 0 || stop != MediaInput::Stop::none) {
        end(status != AVERROR_EOF || stop != MediaInput::Stop::none || m_lastWasCut);
        break;
      }
      if (packet->stream_index != m_stream) {
        av_packet_unref(packet);
        continue;
      }
      if (packet->size == 0 || (m_adts && isBrokenAdtsFrame(*packet)) ||
          (m_mp3 && isCutMp3Frame(*packet))) {
        av_packet_unref(packet);
        end(true);
        break;
      }
      m_lastWasCut = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
      return true;
    }
    return false;
  }

  [[nodiscard]] bool endIsDamaged() const { return m_damaged; }

  // After a seek, reading goes on from there.
  void restart() {
    m_input.resume();
    m_ended = m_damaged = m_lastWasCut = false;
  }

private:
  void end(bool damaged) {
    m_ended = true;
    m_damaged = damaged;
    if (damaged)
      qCInfo(audioLog) << "the audio of a file ends in damage";
  }

  MediaInput& m_input;
  const int m_stream;
  const bool m_adts;
  const bool m_mp3;
  bool m_ended = false;
  bool m_damaged = false;
  bool m_lastWasCut = false;
};

// Only the stream at `index` is read.
void discardAllBut(AVFormatContext& context, int index) {
  for (unsigned i = 0; i < context.nb_streams; ++i)
    if (static_cast<int>(i) != index)
      context.streams[i]->discard = AVDISCARD_ALL;
}

// What decoding a stream through gives, counted: the length that an import of it records.
struct DecodedLength {
  // NaN when it cannot be told.
  double seconds = NAN;
  bool endIsDamaged = false;
};

// Frames of a raw stream that do not decode (a damaged stretch, or what follows the audio
// and only looks like its frames): where `undecodableThatEndTheAudio` of them come within
// `damageWindowFrames` frames in a row, the audio ends, damaged, where the first of them
// began. Fewer each become silence of their length, as every undecodable frame does in a
// container, which lists its frames.
constexpr int damageWindowFrames = 32;
constexpr int undecodableThatEndTheAudio = 16;

} // namespace

struct AudioFileDecoder::Input {
  QString path;
  CancelToken token;
  std::optional<MediaInput> media;
  AVFormatContext* context = nullptr;
  std::optional<AudioPackets> packets;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int audioStream = -1;
  AudioFormat output;
  std::unique_ptr<AudioConverter> converter;
  FrameShape shape;
  bool endOfFile = false;
  bool drained = false;
  // The decoder reported an error for what it was last given: it is handed a packet before
  // it is asked again.
  bool decoderFailed = false;
  // The length and time stamp of the packet last sent, in the stream's time base.
  std::int64_t sentDuration = 0;
  std::int64_t sentStamp = AV_NOPTS_VALUE;
  bool decodedAny = false;
  std::int64_t concealedPackets = 0;
  // After a seek: the time to go to, until the first frame (decoded or concealed) says where
  // it begins; then the output frames still to drop before it.
  std::optional<double> seekTargetSeconds;
  std::int64_t framesToSkip = 0;
  // What the read-through counted, once asked for.
  std::optional<DecodedLength> counted;
  // Set by concealed(): what decodeSome() last gave was silence for an undecodable frame.
  bool lastWasConcealed = false;
  // The frames (decoded, or silence for one that did not decode) from the first undecodable
  // one among the last `damageWindowFrames`, held back until they leave the window; how
  // many of them did not decode.
  struct Held {
    PcmBuffer buffer;
    bool undecodable = false;
  };
  std::deque<Held> held;
  int heldUndecodable = 0;
  // What is let go of them.
  std::deque<PcmBuffer> released;
  // The audio ended in a stretch of undecodable frames.
  bool endedInDamage = false;
  // ADTS AAC or MP3: frames one after another, each found by its header.
  bool raw = false;

  ~Input() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
  }

  [[nodiscard]] const AVStream& stream() const { return *context->streams[audioStream]; }

  // Opens `path`, with the demuxer `format` when one is given.
  void open(const QString& path, const AudioFormat& format, CancelToken cancel,
            const AVInputFormat* demuxer = nullptr) {
    this->path = path;
    token = cancel;
    output = format;
    media.emplace(path, std::move(cancel), demuxer);
    context = media->context();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        audioStream = static_cast<int>(i);
        break;
      }
    }
    if (audioStream < 0)
      throw AudioFileImportError(Failure::noAudioTrack);
    discardAllBut(*context, audioStream);
    const AVCodecParameters& parameters = *stream().codecpar;
    if (parameters.sample_rate <= 0 || parameters.ch_layout.nb_channels <= 0)
      throw AudioFileImportError(Failure::unreadable);
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec)
      throw AudioFileImportError(Failure::unreadable);
    decoder = avcodec_alloc_context3(codec);
    if (!decoder || avcodec_parameters_to_context(decoder, &parameters) < 0 ||
        avcodec_open2(decoder, codec, nullptr) < 0)
      throw AudioFileImportError(Failure::unreadable);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame)
      throw AudioFileImportError(Failure::unreadable);
    packets.emplace(*media, audioStream);
    raw = std::strcmp(context->iformat->name, "aac") == 0 ||
          std::strcmp(context->iformat->name, "mp3") == 0;
  }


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

  // Silence as long as the packet last sent, which did not decode: a damaged frame inside
  // the audio costs its own length and no more, and the audio keeps its length and timing.
  PcmBuffer concealed() {
    ++concealedPackets;
    lastWasConcealed = true;
    const AVStream& audio = stream();
    std::int64_t length = sentDuration > 0 ? sentDuration : 0;
    if (length == 0 && decoder->frame_size > 0 && decoder->sample_rate > 0)
      length = av_rescale_q(decoder->frame_size, AVRational{1, decoder->sample_rate},
                            audio.time_base);
    if (length == 0)
      return {};
    if (seekTargetSeconds)
      settleSeek(sentStamp);
    try {
      if (converter) {
        // Through the converter, behind what it still holds.
        const auto frames = av_rescale_q(length, audio.time_base, AVRational{1, shape.rate});
        std::uint8_t** planes = nullptr;
        if (frames <= 0 ||
            av_samples_alloc_array_and_samples(&planes, nullptr, shape.channels,
                                               static_cast<int>(frames),
                                               static_cast<AVSampleFormat>(shape.sampleFormat),
                                               0) < 0)
          return {};
        av_samples_set_silence(planes, 0, static_cast<int>(frames), shape.channels,
                               static_cast<AVSampleFormat>(shape.sampleFormat));
        PcmBuffer result;
        try {
          result = converter->convertPlanes(planes, frames);
        } catch (...) {
          av_freep(&planes[0]);
          av_freep(&planes);
          throw;
        }
        av_freep(&planes[0]);
        av_freep(&planes);
        return result;
      }
      const auto frames = static_cast<std::int64_t>(std::llround(
          static_cast<double>(length) * av_q2d(audio.time_base) * output.sampleRateHz));
      PcmBuffer silence(output, frames);
      silence.setFrameLength(frames);
      return silence;
    } catch (const std::exception& error) {
      qCWarning(audioLog) << "decoding stopped: no silence for a damaged frame:" << error.what();
      throw AudioFileImportError(Failure::decodeFailed);
    }
  }

  // The first frame after a seek begins at `stamp`: what lies before the target is dropped.
  void settleSeek(std::int64_t stamp) {
    const AVStream& audio = stream();
    const std::int64_t start = audio.start_time == AV_NOPTS_VALUE ? 0 : audio.start_time;
    const double frameStart =
        stamp == AV_NOPTS_VALUE ? 0 : static_cast<double>(stamp - start) * av_q2d(audio.time_base);
    framesToSkip = std::max<std::int64_t>(
        0, std::llround((*seekTargetSeconds - frameStart) * output.sampleRateHz));
    seekTargetSeconds.reset();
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
      const int received = decoderFailed ? AVERROR(EAGAIN) : avcodec_receive_frame(decoder, frame);
      decoderFailed = false;
      if (received == 0) {
        decodedAny = true;
        if (seekTargetSeconds)
          settleSeek(frame->best_effort_timestamp);
        return convertFrame();
      }
      if (received == AVERROR_EOF) {
        if (drained)
          return {};
        drained = true;
        if (!decodedAny && concealedPackets > 0) {
          qCWarning(audioLog) << "decoding stopped: none of the file's" << concealedPackets
                              << "packets decodes";
          throw AudioFileImportError(Failure::decodeFailed);
        }
        if (!converter)
          return {};
        try {
          return converter->drain();
        } catch (const std::exception&) {
          throw AudioFileImportError(Failure::decodeFailed);
        }
      }
      if (received != AVERROR(EAGAIN)) {
        if (received == AVERROR(ENOMEM))
          throw AudioFileImportError(Failure::decodeFailed);
        decoderFailed = true;
        return concealed();
      }
      if (endOfFile)
        return {};
      if (!packets->next(packet)) {
        endOfFile = true;
        if (avcodec_send_packet(decoder, nullptr) < 0)
          throw AudioFileImportError(Failure::decodeFailed);
        continue;
      }
      sentDuration = packet->duration;
      sentStamp = packet->pts;
      const int sent = avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
      if (sent == AVERROR(ENOMEM))
        throw AudioFileImportError(Failure::decodeFailed);
      if (sent < 0)
        return concealed();
    }
  }
  // Lets go of the held frames that left the window, and of decoded ones before the first
  // undecodable one; of all of them with `all`.
  void release(bool all) {
    while (!held.empty() && (all || std::ssize(held) > damageWindowFrames ||
                              !held.front().undecodable)) {
      if (held.front().undecodable)
        --heldUndecodable;
      released.push_back(std::move(held.front().buffer));
      held.pop_front();
    }
  }

  // What decodeSome() gives, but for a stretch of a raw stream's frames of which too many do
  // not decode: the audio ends where it began (the resampler's tail follows).
  PcmBuffer keptSome() {
    if (!raw)
      return decodeSome();
    for (;;) {
      if (!released.empty()) {
        PcmBuffer buffer = std::move(released.front());
        released.pop_front();
        return buffer;
      }
      if (endedInDamage) {
        endOfFile = true;
        if (drained)
          return {};
        drained = true;
        try {
          return converter ? converter->drain() : PcmBuffer();
        } catch (const std::exception&) {
          throw AudioFileImportError(Failure::decodeFailed);
        }
      }
      lastWasConcealed = false;
      PcmBuffer buffer = decodeSome();
      if (!lastWasConcealed && held.empty())
        return buffer;
      if (!lastWasConcealed && buffer.frameLength() == 0 && (endOfFile || drained)) {
        // The file ends: what is held is kept, as a damaged frame inside is.
        release(true);
        continue;
      }
      held.push_back({std::move(buffer), lastWasConcealed});
      if (lastWasConcealed && ++heldUndecodable >= undecodableThatEndTheAudio) {
        qCInfo(audioLog) << "the audio of a file ends in" << heldUndecodable << "of"
                         << held.size() << "frames that do not decode";
        held.clear();
        heldUndecodable = 0;
        endedInDamage = true;
        continue;
      }
      release(false);
    }
  }

  PcmBuffer next() {
    for (;;) {
      PcmBuffer buffer = keptSome();
      if (buffer.frameLength() == 0 && (endOfFile || drained)) {
        if (drained)
          return buffer;
        continue;  // the decoder's last frames or the resampler's tail follow
      }
      if (framesToSkip >= buffer.frameLength()) {
        framesToSkip -= buffer.frameLength();
        continue;
      }
      if (framesToSkip > 0) {
        buffer = dropFront(buffer, framesToSkip);
        framesToSkip = 0;
      }
      return buffer;
    }
  }

  [[nodiscard]] bool endIsDamaged() const {
    return (counted && counted->endIsDamaged) || packets->endIsDamaged() || endedInDamage;
  }

  // Decodes the file through again, with the same demuxer, in the format an import of it
  // is decoded in.
  [[nodiscard]] DecodedLength decodedLength() const {
    const AVCodecParameters& parameters = *stream().codecpar;
    const AudioFormat format{.sampleRateHz = static_cast<double>(parameters.sample_rate),
                             .channelCount = parameters.ch_layout.nb_channels,
                             .sampleType = SampleType::float32,
                             .interleaving = Interleaving::deinterleaved};
    try {
      Input again;
      again.open(path, format, token, context->iformat);
      std::int64_t frames = 0;
      for (;;) {
        const PcmBuffer buffer = again.next();
        if (buffer.frameLength() == 0)
          break;
        frames += buffer.frameLength();
      }
      return {static_cast<double>(frames) / format.sampleRateHz, again.endIsDamaged()};
    } catch (const AudioFileImportError& error) {
      // Opened once already: only a cancel stops here. None of its frames decodes: nothing
      // before the damage.
      if (token.isCancelled())
        throw;
      if (error.errorCase() == Failure::decodeFailed)
        return {0, true};
      return {};
    }
  }

  void forgetHeld() {
    held.clear();
    released.clear();
    heldUndecodable = 0;
    endedInDamage = false;
  }
};

AudioFileDecoder::AudioFileDecoder(const QString& path, const AudioFormat& output,
                                   CancelToken token)
    : m_input(std::make_unique<Input>()) {
  m_input->open(path, output, std::move(token));
}

AudioFileDecoder::~AudioFileDecoder() = default;

double AudioFileDecoder::sampleRateHz() const {
  return m_input->stream().codecpar->sample_rate;
}

int AudioFileDecoder::channelCount() const {
  return m_input->stream().codecpar->ch_layout.nb_channels;
}

double AudioFileDecoder::durationSeconds() const {
  // A raw stream (ADTS AAC, MP3) states no length, or one that holds only while the file is
  // whole: FFmpeg guesses it from the bit rate of its first packets (seconds off when the
  // sound grows quieter, hours off when the file goes on with something other than sound),
  // from the frame headers it reads ahead, or from an MP3's frame count of the whole file
  // (also when it was cut off). It is decoded through, as an import decodes it.
  const AVFormatContext& context = *m_input->context;
  if (m_input->raw || (context.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE &&
              context.duration != AV_NOPTS_VALUE)) {
    if (!m_input->counted)
      m_input->counted = m_input->decodedLength();
    if (std::isfinite(m_input->counted->seconds))
      return m_input->counted->seconds;
  }
  const AVStream& audio = m_input->stream();
  if (audio.duration != AV_NOPTS_VALUE && audio.duration > 0)
    return static_cast<double>(audio.duration) * av_q2d(audio.time_base);
  if (context.duration != AV_NOPTS_VALUE)
    return static_cast<double>(context.duration) / AV_TIME_BASE;
  return NAN;
}

bool AudioFileDecoder::endIsDamaged() const {
  return m_input->endIsDamaged();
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
  return m_input->next();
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
  input.packets->restart();
  if (av_seek_frame(input.context, input.audioStream, stamp, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(input.context, input.audioStream, start, AVSEEK_FLAG_BACKWARD) < 0)
    throw AudioFileImportError(Failure::decodeFailed);
  avcodec_flush_buffers(input.decoder);
  input.converter.reset();
  input.endOfFile = false;
  input.drained = false;
  input.decoderFailed = false;
  input.framesToSkip = 0;
  input.forgetHeld();
  input.seekTargetSeconds = seconds;
}

} // namespace tov
