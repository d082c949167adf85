/*
 * Reads AAC packets out of a CAF file and hands them out as deinterleaved float samples. The
 * constructor does all the parsing: it walks the chunks, checks the packet table against the
 * file's size and opens the decoder, so a reader that exists has passed those checks. After that
 * read() pulls packets through decodeNextPacket(), which appends samples to one queue per channel,
 * and read() takes them from the front. Both advance the shared Decoder state, so reading runs
 * forward only.
 */
#include "TovAudio/AacCafReader.h"

#include "TovAudio/AudioFileError.h"
#include "TovAudio/FfmpegLog.h"
#include "TovAudio/CafChunks.h"
#include "TovAudio/PcmBuffer.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tov {

namespace {

// Bounds-checked big-endian reading of one chunk's bytes.
class ByteReader {
public:
  // Keeps a reference, so the byte array must outlive the reader. Only has() checks bounds; take()
  // and skip() move on regardless, so ask has() before every take() whose bytes are not already
  // known to exist.
  explicit ByteReader(const QByteArray& bytes) : m_bytes(bytes) {}
  [[nodiscard]] bool has(qsizetype n) const { return n >= 0 && m_at + n <= m_bytes.size(); }
  [[nodiscard]] qsizetype position() const { return m_at; }
  void skip(qsizetype n) { m_at += n; }
  std::uint64_t take(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
      value = (value << 8) | static_cast<unsigned char>(m_bytes[m_at++]);
    return value;
  }
  QByteArray takeBytes(qsizetype n) {
    const QByteArray part = m_bytes.mid(m_at, n);
    m_at += n;
    return part;
  }

private:
  const QByteArray& m_bytes;
  qsizetype m_at = 0;
};

// The length of an MPEG-4 descriptor: up to four bytes of 7 bits.
bool descriptorLength(ByteReader& in, qsizetype& length) {
  // The top bit of a byte says that another follows. The bytes 0x81 0x05 give (1 << 7) | 5 = 133.
  // A fourth byte with the bit still set is refused.
  length = 0;
  for (int i = 0; i < 4; ++i) {
    if (!in.has(1))
      return false;
    const auto byte = in.take(1);
    length = (length << 7) | static_cast<qsizetype>(byte & 0x7F);
    if ((byte & 0x80) == 0)
      return true;
  }
  return false;
}

// The AudioSpecificConfig inside the cookie's elementary stream descriptor.
QByteArray audioSpecificConfig(const QByteArray& cookie) {
  // Descends through three nested descriptors, tags 0x03, 0x04 and 0x05, and returns the innermost
  // payload. Any mismatch gives an empty array, which the constructor reports as corrupt.
  ByteReader in(cookie);
  if (!in.has(5))
    return {};
  in.skip(4);  // version and flags
  qsizetype length = 0;
  if (in.take(1) != 0x03 || !descriptorLength(in, length) || !in.has(3))
    return {};
  in.skip(2);
  const auto flags = in.take(1);
  // The flags announce optional fields that shift what follows. A skip may run past the end here;
  // the next has() then fails, before anything is taken.
  if (flags & 0x80)
    in.skip(2);
  if (flags & 0x40) {
    if (!in.has(1))
      return {};
    in.skip(static_cast<qsizetype>(in.take(1)));
  }
  if (flags & 0x20)
    in.skip(2);
  if (!in.has(1) || in.take(1) != 0x04 || !descriptorLength(in, length) || !in.has(13))
    return {};
  in.skip(13);
  if (!in.has(1) || in.take(1) != 0x05 || !descriptorLength(in, length) || !in.has(length))
    return {};
  return in.takeBytes(length);
}

} // namespace

// Owned through a unique_ptr made before anything else in the constructor, so when that throws
// halfway the destructor still closes the descriptor and frees what exists. The FFmpeg free
// functions accept null pointers.
struct AacCafReader::Decoder {
  int fd = -1;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<std::uint32_t> packetSizes;
  std::int64_t nextPacket = 0;
  std::int64_t nextPacketOffset = 0;
  std::int64_t skipFrames = 0;       // priming still to drop
  std::int64_t framesDelivered = 0;  // counted against the length
  bool flushed = false;
  // Decoded frames not yet handed out, one deque per channel.
  std::vector<std::deque<float>> pending;

  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (fd >= 0)
      ::close(fd);
  }
};

AacCafReader::AacCafReader(const QString& path)
    : m_path(path), m_decoder(std::make_unique<Decoder>()) {
  limitFfmpegLogToErrors();
  auto& d = *m_decoder;
  const auto corrupt = [&] { return AudioFileError(AudioFileError::Kind::corrupt, path); };
  d.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (d.fd < 0) {
    // O_NOFOLLOW makes open() fail with ELOOP when the last path component is a symbolic link,
    // which is reported as a bad name and not as a system error.
    if (errno == ELOOP)
      throw AudioFileError(AudioFileError::Kind::invalidFileName, path);
    throw AudioFileError::fromErrno(errno, path);
  }
  struct stat info {};
  // Asks the open descriptor, not the path, so the type and size belong to the very file that is
  // read.
  if (::fstat(d.fd, &info) != 0)
    throw AudioFileError::fromErrno(errno, path);
  if (!S_ISREG(info.st_mode))
    throw AudioFileError(AudioFileError::Kind::invalidFileName, path);
  const std::int64_t fileSize = info.st_size;
  const auto readAt = [&](std::int64_t offset, std::int64_t size) {
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    const auto n = ::pread(d.fd, bytes.data(), static_cast<size_t>(size), offset);
    if (n != size)
      throw corrupt();
    return bytes;
  };

  QByteArray fileHeader = readAt(0, caf::fileHeaderBytes);
  ByteReader header(fileHeader);
  if (header.take(4) != caf::fileType)
    throw corrupt();

  bool haveDescription = false;
  QByteArray cookie;
  QByteArray table;
  std::int64_t dataStart = -1;
  std::int64_t dataEnd = -1;
  double rate = 0;
  std::uint32_t formatId = 0;
  std::uint32_t framesPerPacket = 0;
  std::uint32_t channels = 0;
  // Each step advances by at least a chunk header, so the walk ends. Unknown chunks are skipped, a
  // repeated chunk replaces the earlier one, and a tail shorter than a header is ignored.
  for (std::int64_t at = caf::fileHeaderBytes; at + caf::chunkHeaderBytes <= fileSize;) {
    QByteArray chunkHeader = readAt(at, caf::chunkHeaderBytes);
    ByteReader in(chunkHeader);
    const auto type = static_cast<std::uint32_t>(in.take(4));
    auto size = static_cast<std::int64_t>(in.take(8));
    const std::int64_t body = at + caf::chunkHeaderBytes;
    // A size of -1 marks a data chunk of unknown length, which then runs to the end of the file.
    // For other chunks it stays negative and is refused below.
    if (size == -1 && type == caf::dataChunk)
      size = fileSize - body;
    if (size < 0 || size > fileSize - body)
      throw corrupt();
    if (type == caf::descChunk && size >= 32) {
      QByteArray bytes = readAt(body, 32);
      ByteReader desc(bytes);
      const auto rateBits = desc.take(8);
      // The rate is stored as the bits of a 64-bit float; take() has put them in native order, and
      // memcpy reinterprets them without converting the value.
      std::memcpy(&rate, &rateBits, sizeof rate);
      formatId = static_cast<std::uint32_t>(desc.take(4));
      desc.skip(8);
      framesPerPacket = static_cast<std::uint32_t>(desc.take(4));
      channels = static_cast<std::uint32_t>(desc.take(4));
      haveDescription = true;
    } else if (type == caf::cookieChunk && size <= 4096) {
      cookie = readAt(body, size);
    } else if (type == caf::packetTableChunk && size >= 24 && size <= (1LL << 30)) {
      table = readAt(body, size);
    } else if (type == caf::dataChunk && size >= 4) {
      dataStart = body + 4;  // after the edit count
      dataEnd = body + size;
    }
    at = body + size;
  }
  // The rate test is written as a negated range so that NaN, which fails every comparison, is
  // refused too.
  if (!haveDescription || formatId != caf::aacFormat ||
      framesPerPacket != caf::aacFramesPerPacket || channels == 0 || channels > 64 ||
      !(rate >= 1 && rate <= 384000) || table.isEmpty() || dataStart < 0)
    throw corrupt();

  ByteReader pakt(table);
  const auto packets = static_cast<std::int64_t>(pakt.take(8));
  const auto valid = static_cast<std::int64_t>(pakt.take(8));
  const auto priming = static_cast<std::int64_t>(pakt.take(4));
  const auto remainder = static_cast<std::int64_t>(pakt.take(4));
  // The table's own size bounds the packets, so their frames fit; the three counts are
  // checked one by one against what is left, as their sum could overflow.
  if (packets < 0 || packets > table.size() || valid < 0 || priming < 0 || remainder < 0)
    throw corrupt();
  // With 1024 frames to a packet, 10 packets hold 10240; 8000 valid frames leave 2240, and 2112 of
  // priming leave at most 128 for the remainder.
  const std::int64_t framesInPackets = packets * caf::aacFramesPerPacket;
  if (valid > framesInPackets || priming > framesInPackets - valid ||
      remainder > framesInPackets - valid - priming)
    throw corrupt();
  std::int64_t bytes = 0;
  d.packetSizes.reserve(static_cast<std::size_t>(packets));
  for (std::int64_t i = 0; i < packets; ++i) {
    std::uint64_t size = 0;
    int used = 0;
    // Packet sizes use 7 bits per byte, high part first: 0x82 0x00 gives 256. More than five
    // bytes, or a table that ends inside a number, is corrupt.
    for (;;) {
      if (!pakt.has(1) || ++used > 5)
        throw corrupt();
      const auto byte = pakt.take(1);
      size = (size << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0)
        break;
    }
    if (size == 0 || size > 1 << 20)
      throw corrupt();
    d.packetSizes.push_back(static_cast<std::uint32_t>(size));
    bytes += static_cast<std::int64_t>(size);
  }
  // The packets lie back to back from dataStart, so this one check keeps every later packet read
  // inside the data chunk.
  if (bytes > dataEnd - dataStart)
    throw corrupt();

  const QByteArray config = audioSpecificConfig(cookie);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (config.isEmpty() || !codec)
    throw corrupt();
  d.codec = avcodec_alloc_context3(codec);
  // FFmpeg requires zeroed padding after the extradata and memory from its own allocator, because
  // avcodec_free_context() releases it together with the context.
  d.codec->extradata =
      static_cast<std::uint8_t*>(av_mallocz(static_cast<size_t>(config.size()) +
                                            AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(d.codec->extradata, config.constData(), static_cast<size_t>(config.size()));
  d.codec->extradata_size = static_cast<int>(config.size());
  d.codec->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&d.codec->ch_layout, static_cast<int>(channels));
  d.codec->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
  if (avcodec_open2(d.codec, codec, nullptr) < 0)
    throw corrupt();
  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  d.nextPacketOffset = dataStart;
  d.skipFrames = priming;
  d.pending.resize(channels);

  // The length leaves out priming and remainder: priming is dropped while decoding, and read()
  // stops at this count, so the remainder stays in the queues.
  m_length = valid;
  m_format = AudioFormat{.sampleRateHz = rate,
                         .channelCount = static_cast<int>(channels),
                         .sampleType = SampleType::float32,
                         .interleaving = Interleaving::deinterleaved};
}

// Defined here because the unique_ptr needs the complete Decoder type to delete it.
AacCafReader::~AacCafReader() = default;

// Sends one packet, or the single flush once none are left, then takes out every frame the decoder
// has ready. Emptying it each time leaves it able to accept the next packet. One call may add no
// frames at all, so read() calls it in a loop.
void AacCafReader::decodeNextPacket() {
  auto& d = *m_decoder;
  const auto corrupt = [&] { return AudioFileError(AudioFileError::Kind::corrupt, m_path); };
  if (d.nextPacket < static_cast<std::int64_t>(d.packetSizes.size())) {
    const auto size = d.packetSizes[static_cast<std::size_t>(d.nextPacket)];
    if (av_new_packet(d.packet, static_cast<int>(size)) < 0)
      throw corrupt();
    if (::pread(d.fd, d.packet->data, size, d.nextPacketOffset) != static_cast<ssize_t>(size)) {
      av_packet_unref(d.packet);
      throw corrupt();
    }
    d.nextPacket += 1;
    d.nextPacketOffset += size;
    const int status = avcodec_send_packet(d.codec, d.packet);
    // The packet is released before the status is looked at, so a refused packet does not keep its
    // data.
    av_packet_unref(d.packet);
    if (status < 0)
      throw corrupt();
  } else if (!d.flushed) {
    d.flushed = true;
    avcodec_send_packet(d.codec, nullptr);
  }
  for (;;) {
    const int status = avcodec_receive_frame(d.codec, d.frame);
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
      return;
    if (status < 0 || d.frame->format != AV_SAMPLE_FMT_FLTP ||
        d.frame->ch_layout.nb_channels != m_format.channelCount)
      throw corrupt();
    // Priming can span several frames: 2112 to skip over frames of 1024 drops 1024, 1024 and then
    // 64, so the third frame contributes 960.
    std::int64_t from = std::min<std::int64_t>(d.skipFrames, d.frame->nb_samples);
    d.skipFrames -= from;
    for (int c = 0; c < m_format.channelCount; ++c) {
      const auto* samples = reinterpret_cast<const float*>(d.frame->extended_data[c]);
      d.pending[static_cast<std::size_t>(c)].insert(d.pending[static_cast<std::size_t>(c)].end(),
                                                    samples + from, samples + d.frame->nb_samples);
    }
    av_frame_unref(d.frame);
  }
}

std::int64_t AacCafReader::read(PcmBuffer& buffer) {
  Q_ASSERT_X(buffer.format() == m_format, "AacCafReader::read",
             "the buffer must be in the processing format");
  auto& d = *m_decoder;
  const auto wanted = std::min(buffer.frameCapacity(), m_length - d.framesDelivered);
  // The first queue stands for all of them, since every decoded frame adds the same number of
  // samples to each channel. The loop ends when enough is queued, or when the packets are used up
  // and the flush is done.
  while (static_cast<std::int64_t>(d.pending[0].size()) < wanted &&
         !(d.flushed && d.nextPacket >= static_cast<std::int64_t>(d.packetSizes.size()))) {
    decodeNextPacket();
  }
  // After the flush nothing more comes; collect what it gave.
  const auto frames = std::min<std::int64_t>(wanted, static_cast<std::int64_t>(d.pending[0].size()));
  buffer.setFrameLength(frames);
  for (int c = 0; c < m_format.channelCount; ++c) {
    auto& queue = d.pending[static_cast<std::size_t>(c)];
    auto out = buffer.samples<float>(c);
    std::copy_n(queue.begin(), frames, out.begin());
    queue.erase(queue.begin(), queue.begin() + frames);
  }
  d.framesDelivered += frames;
  // Fewer frames than the capacity is normal near the end; once the whole length has been
  // delivered, further calls return 0.
  return frames;
}

} // namespace tov
