#include "TovAudio/TrackMixer.h"

#include "TovAudio/AacCafReader.h"
#include "TovAudio/AudioConverter.h"
#include "TovAudio/AudioFileDecoder.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/TrackRecorderError.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace tov {

namespace {

using Failure = AudioFileImportFailure;

[[noreturn]] void failGraph(const char* step) {
  qCWarning(audioLog) << "the mix cannot be built:" << step;
  throw AudioFileImportError(Failure::decodeFailed);
}

// One file of a track in the mix's format, from a position in the file. Our own AAC files
// (segments and AAC full tracks) are read with their encoder priming trimmed, so files laid
// end to end join without a gap; any other file goes through FFmpeg's demuxers.
class PieceDecoder {
public:
  PieceDecoder(const QString& path, const AudioFormat& output) {
    try {
      m_aac = std::make_unique<AacCafReader>(path);
    } catch (const AudioFileError&) {
      m_file = std::make_unique<AudioFileDecoder>(path, output);
      return;
    }
    m_converter = AudioConverter::make(m_aac->processingFormat(), output);
    if (!m_converter)
      throw AudioFileImportError(Failure::unreadable);
  }

  // Drops the audio before `position` in the file.
  void seek(std::chrono::milliseconds position) {
    if (m_file) {
      m_file->seek(position);
      return;
    }
    // The reader goes front to back only: decode and drop, to the very frame.
    const double rateHz = m_aac->processingFormat().sampleRateHz;
    auto frames = static_cast<std::int64_t>(
        std::llround(static_cast<double>(position.count()) * rateHz / 1000.0));
    while (frames > 0) {
      PcmBuffer dropped = buffer(std::min<std::int64_t>(frames, chunkFrames));
      const std::int64_t read = readAac(dropped);
      if (read == 0)
        return;
      frames -= read;
    }
  }

  // The next audio; frame length 0 at the end of the file.
  [[nodiscard]] PcmBuffer next() {
    if (m_file)
      return m_file->next();
    try {
      for (;;) {
        PcmBuffer decoded = buffer(chunkFrames);
        if (readAac(decoded) == 0) {
          if (std::exchange(m_drained, true))
            return {};
          return m_converter->drain();
        }
        PcmBuffer converted = m_converter->convert(decoded);
        if (converted.frameLength() > 0)
          return converted;
      }
    } catch (const TrackRecorderError& error) {
      qCWarning(audioLog) << "the mix cannot convert an AAC file:" << error.what();
      throw AudioFileImportError(Failure::decodeFailed);
    }
  }

private:
  static constexpr std::int64_t chunkFrames = 8192;

  [[nodiscard]] PcmBuffer buffer(std::int64_t frames) const {
    return PcmBuffer(m_aac->processingFormat(), frames);
  }
  std::int64_t readAac(PcmBuffer& into) {
    try {
      return m_aac->read(into);
    } catch (const AudioFileError& error) {
      qCWarning(audioLog) << "the mix cannot read an AAC file:" << error.what();
      throw AudioFileImportError(Failure::decodeFailed);
    }
  }

  std::unique_ptr<AudioFileDecoder> m_file;
  std::unique_ptr<AacCafReader> m_aac;
  std::unique_ptr<AudioConverter> m_converter;
  bool m_drained = false;
};

} // namespace

struct TrackMixer::Graph {
  AVFilterGraph* graph = nullptr;
  std::vector<AVFilterContext*> sources;
  std::vector<bool> ended;
  std::vector<std::int64_t> fed;  // frames handed to each source, its next time stamp
  AVFilterContext* sink = nullptr;
  AVFrame* frame = nullptr;
  bool drained = false;          // the graph has given its last frame
  bool limiterFinished = false;  // and the limiter what it held after it

  ~Graph() {
    av_frame_free(&frame);
    avfilter_graph_free(&graph);
  }
};

// One track's files, decoded one after the other from a position in the track.
class TrackMixer::TrackReader {
public:
  TrackReader(JoinedTrack track, AudioFormat format)
      : m_track(std::move(track)), m_format(format) {}

  [[nodiscard]] std::chrono::microseconds duration() const { return m_track.duration(); }

  // Opens the file that holds `position` and goes to it; past the end nothing is open.
  void seek(std::chrono::milliseconds position) {
    m_decoder.reset();
    const std::chrono::microseconds target = position;
    std::chrono::microseconds start{0};
    for (m_next = 0; m_next < m_track.pieces.size(); ++m_next) {
      const JoinedTrack::Piece& piece = m_track.pieces[m_next];
      if (target < start + piece.duration) {
        open();
        m_decoder->seek(std::chrono::round<std::chrono::milliseconds>(target - start));
        return;
      }
      start += piece.duration;
    }
  }

  // The next decoded audio; frame length 0 once the last file has ended.
  [[nodiscard]] PcmBuffer next() {
    while (m_decoder) {
      PcmBuffer buffer = m_decoder->next();
      if (buffer.frameLength() > 0)
        return buffer;
      m_decoder.reset();
      if (m_next < m_track.pieces.size())
        open();
    }
    return PcmBuffer();
  }

private:
  void open() {
    m_decoder = std::make_unique<PieceDecoder>(m_track.pieces[m_next++].path, m_format);
  }

  JoinedTrack m_track;
  AudioFormat m_format;
  qsizetype m_next = 0;  // the piece opened after the current one
  std::unique_ptr<PieceDecoder> m_decoder;
};

TrackMixer::TrackMixer(QList<JoinedTrack> tracks, Options options)
    : m_options(options),
      m_limiter({.sampleRateHz = options.sampleRateHz, .channelCount = options.channelCount}) {
  if (tracks.isEmpty())
    throw AudioFileImportError(Failure::unreadable);
  std::chrono::microseconds longest{0};
  for (JoinedTrack& track : tracks) {
    if (track.pieces.isEmpty())
      throw AudioFileImportError(Failure::unreadable);
    longest = std::max(longest, track.duration());
    m_tracks.push_back(std::make_unique<TrackReader>(std::move(track), outputFormat()));
  }
  m_duration = std::chrono::milliseconds(std::llround(static_cast<double>(longest.count()) / 1000.0));
  rebuild(std::chrono::milliseconds(0));
}

TrackMixer::~TrackMixer() = default;

AudioFormat TrackMixer::outputFormat() const {
  return {.sampleRateHz = m_options.sampleRateHz,
          .channelCount = m_options.channelCount,
          .sampleType = SampleType::float32,
          .interleaving = Interleaving::interleaved};
}

std::chrono::milliseconds TrackMixer::duration() const {
  return m_duration;
}

std::chrono::milliseconds TrackMixer::position() const {
  const double seconds =
      m_baseSeconds + static_cast<double>(m_framesRead) * m_rate / m_options.sampleRateHz;
  return std::min(m_duration, std::chrono::milliseconds(std::llround(seconds * 1000)));
}

void TrackMixer::seek(std::chrono::milliseconds position) {
  rebuild(std::clamp(position, std::chrono::milliseconds(0), m_duration));
}

void TrackMixer::setRate(float rate) {
  const std::chrono::milliseconds here = position();
  m_rate = rate;
  rebuild(here);
}

void TrackMixer::rebuild(std::chrono::milliseconds from) {
  for (const auto& track : m_tracks)
    track->seek(from);
  m_baseSeconds = static_cast<double>(from.count()) / 1000.0;
  m_framesRead = 0;
  m_atEnd = false;
  m_pending.clear();
  m_pendingOffset = 0;
  m_limiter.reset();

  auto graph = std::make_unique<Graph>();
  graph->graph = avfilter_graph_alloc();
  graph->frame = av_frame_alloc();
  if (!graph->graph || !graph->frame)
    failGraph("no memory");
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, m_options.channelCount);
  char layoutName[64] = {};
  av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
  const int rate = static_cast<int>(std::lround(m_options.sampleRateHz));
  const QByteArray sourceArguments =
      QStringLiteral("sample_rate=%1:sample_fmt=flt:channel_layout=%2:time_base=1/%1")
          .arg(rate)
          .arg(QString::fromLatin1(layoutName))
          .toLatin1();
  const auto tracks = static_cast<int>(m_tracks.size());
  for (int i = 0; i < tracks; ++i) {
    AVFilterContext* source = nullptr;
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"),
                                     QByteArray("track%1").replace("%1", QByteArray::number(i)),
                                     sourceArguments.constData(), nullptr, graph->graph) < 0)
      failGraph("abuffer");
    graph->sources.push_back(source);
  }
  graph->ended.assign(tracks, false);
  graph->fed.assign(tracks, 0);
  AVFilterContext* mix = nullptr;
  // Summed, not averaged: a voice on one track keeps its level when the other is silent.
  // Where both are loud the limiter after the graph keeps the sum below full scale.
  const QByteArray mixArguments =
      QStringLiteral("inputs=%1:duration=longest:dropout_transition=0:normalize=0").arg(tracks).toLatin1();
  if (avfilter_graph_create_filter(&mix, avfilter_get_by_name("amix"), "mix", mixArguments.constData(),
                                   nullptr, graph->graph) < 0)
    failGraph("amix");
  // At the natural rate the mix goes out untouched, sample for sample.
  AVFilterContext* tempo = nullptr;
  if (m_rate != 1.0f) {
    // Set as a number: an option given as text is read in the process's locale, where "1.5"
    // is no number under a decimal comma.
    tempo = avfilter_graph_alloc_filter(graph->graph, avfilter_get_by_name("atempo"), "tempo");
    if (!tempo || av_opt_set_double(tempo, "tempo", m_rate, AV_OPT_SEARCH_CHILDREN) < 0 ||
        avfilter_init_str(tempo, nullptr) < 0)
      failGraph("atempo");
  }
  AVFilterContext* format = nullptr;
  const QByteArray formatArguments =
      QStringLiteral("sample_fmts=flt:sample_rates=%1:channel_layouts=%2")
          .arg(rate)
          .arg(QString::fromLatin1(layoutName))
          .toLatin1();
  if (avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format",
                                   formatArguments.constData(), nullptr, graph->graph) < 0)
    failGraph("aformat");
  if (avfilter_graph_create_filter(&graph->sink, avfilter_get_by_name("abuffersink"), "out",
                                   nullptr, nullptr, graph->graph) < 0)
    failGraph("abuffersink");
  for (int i = 0; i < tracks; ++i)
    if (avfilter_link(graph->sources[i], 0, mix, i) < 0)
      failGraph("link source");
  const bool linked = tempo ? avfilter_link(mix, 0, tempo, 0) >= 0 &&
                                  avfilter_link(tempo, 0, format, 0) >= 0
                            : avfilter_link(mix, 0, format, 0) >= 0;
  if (!linked || avfilter_link(format, 0, graph->sink, 0) < 0)
    failGraph("link");
  if (avfilter_graph_config(graph->graph, nullptr) < 0)
    failGraph("config");
  av_channel_layout_uninit(&layout);
  m_graph = std::move(graph);
}

// The next limited frames of the graph into m_pending; false at the end of the stream.
bool TrackMixer::pullFrame() {
  Graph& graph = *m_graph;
  m_pending.clear();
  m_pendingOffset = 0;
  while (m_pending.empty()) {
    if (graph.drained) {
      if (std::exchange(graph.limiterFinished, true))
        return false;
      m_limiter.finish(m_pending);
      continue;
    }
    const int status = av_buffersink_get_frame(graph.sink, graph.frame);
    if (status >= 0) {
      const auto samples = static_cast<std::size_t>(graph.frame->nb_samples) *
                           static_cast<std::size_t>(m_options.channelCount);
      const auto* data = reinterpret_cast<const float*>(graph.frame->data[0]);
      m_limiter.process({data, samples}, m_pending);
      av_frame_unref(graph.frame);
      continue;
    }
    if (status == AVERROR_EOF) {
      graph.drained = true;
      continue;
    }
    if (status != AVERROR(EAGAIN))
      throw AudioFileImportError(Failure::decodeFailed);
    // The graph wants input. The track fed least so far goes next, so amix never queues
    // much of one track while it waits for another.
    std::optional<std::size_t> least;
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
      if (!graph.ended[i] && (!least || graph.fed[i] < graph.fed[*least]))
        least = i;
    }
    if (least)
      feed(*least);
    else
      graph.drained = true;
  }
  return true;
}

void TrackMixer::feed(std::size_t track) {
  Graph& graph = *m_graph;
  const PcmBuffer buffer = m_tracks[track]->next();
  if (buffer.frameLength() == 0) {
    graph.ended[track] = true;
    if (av_buffersrc_add_frame(graph.sources[track], nullptr) < 0)
      throw AudioFileImportError(Failure::decodeFailed);
    return;
  }
  AVFrame* input = av_frame_alloc();
  if (!input)
    throw AudioFileImportError(Failure::decodeFailed);
  input->format = AV_SAMPLE_FMT_FLT;
  input->sample_rate = static_cast<int>(std::lround(m_options.sampleRateHz));
  av_channel_layout_default(&input->ch_layout, m_options.channelCount);
  input->nb_samples = static_cast<int>(buffer.frameLength());
  input->pts = graph.fed[track];
  int status = av_frame_get_buffer(input, 0);
  if (status >= 0) {
    std::memcpy(input->data[0], buffer.plane(0).data(), buffer.plane(0).size());
    status = av_buffersrc_add_frame(graph.sources[track], input);
  }
  av_frame_free(&input);
  if (status < 0)
    throw AudioFileImportError(Failure::decodeFailed);
  graph.fed[track] += buffer.frameLength();
}

std::int64_t TrackMixer::read(float* into, std::int64_t frames) {
  const auto channels = static_cast<std::size_t>(m_options.channelCount);
  std::int64_t written = 0;
  while (written < frames) {
    if (m_pendingOffset >= m_pending.size()) {
      if (m_atEnd || !pullFrame()) {
        m_atEnd = true;
        break;
      }
      continue;
    }
    const auto available = static_cast<std::int64_t>((m_pending.size() - m_pendingOffset) / channels);
    const std::int64_t take = std::min(available, frames - written);
    std::memcpy(into + written * channels, m_pending.data() + m_pendingOffset,
                static_cast<std::size_t>(take) * channels * sizeof(float));
    m_pendingOffset += static_cast<std::size_t>(take) * channels;
    written += take;
  }
  m_framesRead += written;
  return written;
}

} // namespace tov
