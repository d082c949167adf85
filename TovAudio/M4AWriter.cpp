/*
 * Turns planar float audio into AAC packets and has FFmpeg's muxer write them to an M4A file.
 * Samples wait in one queue per channel until a whole encoder frame is there, then go through the
 * encoder to the muxer. The constructor sets up the encoder, opens the file and writes its header,
 * so write() can follow at once; finish() has to come last, since the trailer is written there.
 */
#include "TovAudio/M4AWriter.h"

#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/FfmpegLog.h"
#include "TovAudio/TrackRecorderError.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <array>
#include <vector>

namespace tov {

namespace {

constexpr std::array aacRatesHz{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};

// A failure of the file: the disk's own error when FFmpeg carries one.
void checkFile(int status, const char* step, const QString& path) {
  if (status >= 0)
    return;
  qCWarning(audioLog) << "writing" << path << "failed at" << step << ":" << ffmpegErrorText(status);
  // FFmpeg passes system errors on as negated errno values, while its own codes lie far beyond
  // this range: -28 is ENOSPC on Linux.
  if (-status > 0 && -status < 4096)
    throw AudioFileError::fromErrno(-status, path);
  throw TrackRecorderError::conversionFailed(ffmpegErrorText(status));
}

void checkEncodingStep(int status, const char* step) {
  if (status >= 0)
    return;
  qCWarning(audioLog) << "AAC encoding failed at" << step << ":" << ffmpegErrorText(status);
  throw TrackRecorderError::conversionFailed(ffmpegErrorText(status));
}

} // namespace

struct M4AWriter::Encoding {
  QString path;
  AVFormatContext* output = nullptr;
  AVStream* stream = nullptr;
  AVCodecContext* encoder = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::vector<std::vector<float>> pending;  // one per channel
  std::int64_t encodedFrames = 0;

  // Also runs when the constructor throws halfway, as m_encoding is complete by then; members not
  // yet set are null, which the free calls accept. It closes a file that finish() did not, but
  // writes no trailer.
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

  // Drains the encoder until it wants more input (EAGAIN) or is flushed dry (EOF). The muxer takes
  // over the packet's reference and leaves it blank, so one packet serves each round.
  void writePackets() {
    for (;;) {
      const int status = avcodec_receive_packet(encoder, packet);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
        return;
      checkEncodingStep(status, "encode");
      // The muxer may change the stream's time base while writing the header, so the timestamps
      // are converted here.
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      checkFile(av_interleaved_write_frame(output, packet), "write", path);
    }
  }
};

M4AWriter::M4AWriter(const QString& path, int sampleRateHz, int channelCount,
                     int bitRatePerChannel)
    : m_encoding(std::make_unique<Encoding>()) {
  limitFfmpegLogToErrors();
  Encoding& e = *m_encoding;
  e.path = path;
  if (!e.frame || !e.packet)
    throw TrackRecorderError::conversionFailed(QStringLiteral("out of memory"));
  // The iPod flavour of MP4 is the M4A file.
  checkEncodingStep(avformat_alloc_output_context2(&e.output, nullptr, "ipod", nullptr), "muxer");
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec)
    throw TrackRecorderError::conversionFailed(QStringLiteral("no AAC encoder"));
  e.encoder = avcodec_alloc_context3(codec);
  if (!e.encoder)
    throw TrackRecorderError::conversionFailed(QStringLiteral("out of memory"));
  AVCodecContext& encoder = *e.encoder;
  encoder.sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder.sample_rate = sampleRateHz;
  av_channel_layout_default(&encoder.ch_layout, channelCount);
  encoder.bit_rate = static_cast<std::int64_t>(bitRatePerChannel) * channelCount;
  encoder.time_base = {1, sampleRateHz};
  // MP4 keeps the AAC configuration in its header, so the encoder must produce it on opening,
  // before its parameters are copied to the stream.
  if (e.output->oformat->flags & AVFMT_GLOBALHEADER)
    encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  checkEncodingStep(avcodec_open2(&encoder, codec, nullptr), "encoder");
  e.stream = avformat_new_stream(e.output, nullptr);
  if (!e.stream)
    throw TrackRecorderError::conversionFailed(QStringLiteral("out of memory"));
  checkEncodingStep(avcodec_parameters_from_context(e.stream->codecpar, &encoder), "stream");
  e.stream->time_base = encoder.time_base;
  // The prefix keeps a colon in the path from being read as the end of a protocol name.
  const QByteArray url = "file:" + QFile::encodeName(path);
  checkFile(avio_open(&e.output->pb, url.constData(), AVIO_FLAG_WRITE), "open", path);
  checkFile(avformat_write_header(e.output, nullptr), "header", path);
  e.pending.resize(static_cast<std::size_t>(channelCount));
}

M4AWriter::~M4AWriter() = default;

bool M4AWriter::takesSampleRate(double sampleRateHz) {
  // An exact comparison: 44100.0 passes, 44100.5 does not.
  return std::any_of(aacRatesHz.begin(), aacRatesHz.end(),
                     [&](int rate) { return rate == sampleRateHz; });
}

// With an encoder frame of 1,024, a first call with 1,500 frames encodes one and leaves 476 queued
// for the next call.
void M4AWriter::write(const float* const* planes, std::int64_t frames) {
  Encoding& e = *m_encoding;
  for (std::size_t channel = 0; channel < e.pending.size(); ++channel)
    e.pending[channel].insert(e.pending[channel].end(), planes[channel], planes[channel] + frames);
  encodePending(false);
}

void M4AWriter::finish() {
  encodePending(true);
  Encoding& e = *m_encoding;
  // The null frame makes the encoder give up the packets it still holds; they must reach the muxer
  // before the trailer.
  checkEncodingStep(avcodec_send_frame(e.encoder, nullptr), "encode");
  e.writePackets();
  checkFile(av_write_trailer(e.output), "trailer", e.path);
  // Checked because buffered bytes may fail to reach the disk as late as this.
  checkFile(avio_closep(&e.output->pb), "close", e.path);
}

void M4AWriter::encodePending(bool flushShortFrame) {
  Encoding& e = *m_encoding;
  const auto frameSize = static_cast<std::size_t>(e.encoder->frame_size);
  const int channels = e.encoder->ch_layout.nb_channels;
  // The queues are equally long, so the first stands for all. Only the last frame may be short,
  // hence the flag.
  while (e.pending.front().size() >= frameSize || (flushShortFrame && !e.pending.front().empty())) {
    const std::size_t frames = std::min(frameSize, e.pending.front().size());
    AVFrame& frame = *e.frame;
    frame.format = AV_SAMPLE_FMT_FLTP;
    frame.sample_rate = e.encoder->sample_rate;
    checkEncodingStep(av_channel_layout_copy(&frame.ch_layout, &e.encoder->ch_layout), "encode");
    frame.nb_samples = static_cast<int>(frames);
    checkEncodingStep(av_frame_get_buffer(&frame, 0), "encode");
    for (int channel = 0; channel < channels; ++channel) {
      std::vector<float>& samples = e.pending[static_cast<std::size_t>(channel)];
      std::copy_n(samples.begin(), frames, reinterpret_cast<float*>(frame.extended_data[channel]));
      samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(frames));
    }
    // Counted in samples, to match the encoder's time base: the third full frame of 1,024 gets
    // 2,048.
    frame.pts = e.encodedFrames;
    e.encodedFrames += static_cast<std::int64_t>(frames);
    const int sent = avcodec_send_frame(e.encoder, &frame);
    // The encoder holds its own reference. Unreferencing also resets the fields, so format, rate
    // and layout are set anew for each frame, and av_frame_get_buffer() finds no old buffer.
    av_frame_unref(&frame);
    checkEncodingStep(sent, "encode");
    e.writePackets();
  }
}

} // namespace tov
