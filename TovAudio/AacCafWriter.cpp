/*
 * Encodes PCM to AAC with libavcodec and lays the packets into a CAF file by its own positioned
 * writes. The constructor opens the encoder first, then creates the file with a full header whose
 * packet table is still empty. From there write() converts to planar float, queues the frames in a
 * FIFO, encodes whole packets and stores them, so data passes from converter to FIFO to encoder to
 * pendingData to disk. close() encodes the short tail, writes the final counts and syncs. The open
 * file's state lives in Encoder, and a null m_encoder means the writer is closed.
 */
#include "TovAudio/AacCafWriter.h"

#include "TovAudio/AudioConverter.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/FfmpegLog.h"
#include "TovAudio/CafChunks.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/PrivateFiles.h"
#include "TovAudio/TrackRecorderError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace tov {

namespace {

// The MPEG-4 elementary stream descriptor around the AudioSpecificConfig, preceded by the
// version and flags of an 'esds' box, as CAF readers expect for AAC.
QByteArray elementaryStreamDescriptor(const QByteArray& audioSpecificConfig,
                                      std::uint32_t bitRate) {
  QByteArray decoderSpecific;
  decoderSpecific.append(char(0x05));
  // Each length here is a single byte, which this coding allows up to 127, so the config must stay
  // short.
  decoderSpecific.append(static_cast<char>(audioSpecificConfig.size()));
  decoderSpecific.append(audioSpecificConfig);

  QByteArray decoderConfig;
  decoderConfig.append(char(0x04));
  // 13 is the fixed part below: 1 + 1 + 3 + 4 + 4 bytes. A 5-byte config makes a 7-byte block, so
  // the length is 20 and decoderConfig ends up 22 bytes long.
  decoderConfig.append(static_cast<char>(13 + decoderSpecific.size()));
  decoderConfig.append(char(0x40));  // MPEG-4 audio
  decoderConfig.append(char(0x15));  // audio stream
  decoderConfig.append(3, char(0));  // buffer size
  caf::putU32(decoderConfig, bitRate);
  caf::putU32(decoderConfig, bitRate);
  decoderConfig.append(decoderSpecific);

  QByteArray descriptor;
  caf::putU32(descriptor, 0);  // version and flags
  descriptor.append(char(0x03));
  // The first 3 bytes are the stream id and the flags, the last 3 the sync layer block at the end:
  // 3 + 22 + 3 = 28 for the sizes above. A field added below must be counted here too.
  descriptor.append(static_cast<char>(3 + decoderConfig.size() + 3));
  caf::putU16(descriptor, 0);  // elementary stream id
  descriptor.append(char(0));  // no flags
  descriptor.append(decoderConfig);
  descriptor.append(char(0x06));  // sync layer: predefined
  descriptor.append(char(0x01));
  descriptor.append(char(0x02));
  return descriptor;
}

// Bytes a packet-table entry may take while the table is kept up to date: AAC packets stay
// below 16 384 bytes for any channel count we write.
constexpr std::int64_t reservedEntryBytes = 2;

} // namespace

// What exists only while the file is open. The constructor fills it step by step and may throw
// halfway, so the pointers start null and fd at -1, and the destructor releases whatever was
// reached.
struct AacCafWriter::Encoder {
  AVCodecContext* codec = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::unique_ptr<AudioConverter> converter;
  int fd = -1;
  // Frames the encoder puts ahead of the real audio. They take up room in packets but are left out
  // of the valid frame count.
  std::int64_t priming = 0;
  // Offsets in the file.
  std::int64_t packetTableOffset = 0;  // the 'pakt' chunk's header
  // Zero when no frame count was expected: the table then has its counts but no room for entries.
  std::int64_t packetTableCapacity = 0; // entries the reserved table holds
  std::int64_t dataOffset = 0;         // the 'data' chunk's header
  // Where the next packet goes: packets are appended here, while the table in front of them is
  // patched in place.
  std::int64_t fileEnd = 0;
  // Packets encoded; the table entries written so far.
  std::vector<std::uint32_t> packetSizes;
  // Both counters advance together, after the entries have reached the file. Entries vary in
  // length, so the byte position cannot be worked out from the number of entries.
  std::int64_t entriesStored = 0;
  std::int64_t entryBytesStored = 0;
  // Once false it stays false: storePackets() then only appends packet data and leaves the table
  // to close().
  bool tableKeptCurrent = true;
  // Encoded bytes that storePackets() has yet to write; packetSizes already lists their packets.
  QByteArray pendingData;

  ~Encoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    if (fifo)
      av_audio_fifo_free(fifo);
    avcodec_free_context(&codec);
    if (fd >= 0)
      ::close(fd);
  }
};

// 44100 Hz stereo, for example, gives 2 * 64000 = 128000 bit/s.
std::int64_t AacCafWriter::bitRateFor(const AudioFormat& format) {
  const std::int64_t perChannel =
      format.sampleRateHz <= 16000 ? 24000 : format.sampleRateHz <= 24000 ? 32000 : 64000;
  return perChannel * format.channelCount;
}

namespace {

// Writes all the bytes or throws. pwrite() may take fewer than asked, so the loop goes on after
// the part done. It does not move the file position, so header patches and appended packets can
// alternate freely.
void writeAt(int fd, std::int64_t offset, const QByteArray& bytes, const QString& path) {
  std::int64_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                            offset + done);
    if (n < 0 && errno == EINTR)
      continue;
    // A write that takes nothing sets no errno; it is reported as a full disk instead of being
    // retried forever.
    if (n <= 0)
      throw AudioFileError::fromErrno(n < 0 ? errno : ENOSPC, path);
    done += n;
  }
}

} // namespace

// The encoder, converter and FIFO are set up before createFile(), so a format they refuse leaves
// no file behind.
AacCafWriter::AacCafWriter(const QString& path, const AudioFormat& format,
                           std::optional<std::int64_t> expectedFrames)
    : m_path(path), m_format(format), m_encoder(std::make_unique<Encoder>()) {
  limitFfmpegLogToErrors();
  auto& e = *m_encoder;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec)
    throw TrackRecorderError::converterUnavailable();
  e.codec = avcodec_alloc_context3(codec);
  e.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  e.codec->sample_rate = static_cast<int>(std::lround(format.sampleRateHz));
  av_channel_layout_default(&e.codec->ch_layout, format.channelCount);
  e.codec->bit_rate = bitRateFor(format);
  e.codec->time_base = AVRational{1, e.codec->sample_rate};
  // Makes the encoder put its AudioSpecificConfig into extradata, from which the cookie is built
  // below. It has to be set before avcodec_open2().
  e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (format.channelCount <= 0 || format.channelCount > 8 || e.codec->sample_rate <= 0)
    throw TrackRecorderError::converterUnavailable();
  if (const int status = avcodec_open2(e.codec, codec, nullptr); status < 0)
    throw TrackRecorderError::conversionFailed(ffmpegErrorText(status));
  // Known only once the encoder is open; the table's size and the header both depend on it.
  e.priming = e.codec->initial_padding;
  // Rate and channel count stay the same and only the sample layout changes, so m_framesWritten
  // can count the caller's frames.
  e.converter = AudioConverter::make(
      format, AudioFormat{.sampleRateHz = format.sampleRateHz,
                          .channelCount = format.channelCount,
                          .sampleType = SampleType::float32,
                          .interleaving = Interleaving::deinterleaved});
  if (!e.converter)
    throw TrackRecorderError::converterUnavailable();
  e.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, format.channelCount, 4096);
  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  if (!e.fifo || !e.frame || !e.packet)
    throw TrackRecorderError::conversionFailed(QStringLiteral("无法分配输出缓冲"));

  if (expectedFrames) {
    // Rounds up to whole packets and adds 2 to spare. With 1024 frames per packet and 1024 of
    // priming, 48000 expected frames need 48 packets, so 50 entries are reserved.
    e.packetTableCapacity =
        (*expectedFrames + e.priming + caf::aacFramesPerPacket - 1) / caf::aacFramesPerPacket + 2;
  }

  QByteArray header;
  caf::putU32(header, caf::fileType);
  caf::putU16(header, 1);
  caf::putU16(header, 0);
  // 32 covers the fields up to the cookie: the 8-byte rate and six 4-byte values.
  caf::putChunkHeader(header, caf::descChunk, 32);
  const double rate = format.sampleRateHz;
  std::uint64_t rateBits = 0;
  std::memcpy(&rateBits, &rate, sizeof rateBits);
  caf::putU64(header, rateBits);
  caf::putU32(header, caf::aacFormat);
  caf::putU32(header, 2);  // MPEG-4 AAC low complexity
  caf::putU32(header, 0);  // bytes per packet: variable
  caf::putU32(header, caf::aacFramesPerPacket);
  caf::putU32(header, static_cast<std::uint32_t>(format.channelCount));
  caf::putU32(header, 0);  // bits per channel: compressed
  const QByteArray cookie = elementaryStreamDescriptor(
      QByteArray(reinterpret_cast<const char*>(e.codec->extradata), e.codec->extradata_size),
      static_cast<std::uint32_t>(e.codec->bit_rate));
  caf::putChunkHeader(header, caf::cookieChunk, cookie.size());
  header.append(cookie);
  e.packetTableOffset = header.size();
  // The 24 bytes are the counts in front of the entries (8 + 8 + 4 + 4). 50 entries make 24 + 100
  // = 124 bytes.
  const std::int64_t tableBytes = 24 + e.packetTableCapacity * reservedEntryBytes;
  caf::putChunkHeader(header, caf::packetTableChunk, tableBytes);
  caf::putU64(header, 0);  // packets
  caf::putU64(header, 0);  // valid frames
  caf::putU32(header, static_cast<std::uint32_t>(e.priming));
  caf::putU32(header, 0);  // remainder frames
  // Spare entries stay zero; the packet count tells a reader where the table really ends.
  header.append(QByteArray(e.packetTableCapacity * reservedEntryBytes, char(0)));
  e.dataOffset = header.size();
  // An open size is allowed only for the last chunk. It lets packets be appended without patching
  // this header each time.
  caf::putChunkHeader(header, caf::dataChunk, -1);  // runs to the end of the file
  caf::putU32(header, 0);  // edit count
  e.tableKeptCurrent = e.packetTableCapacity > 0;

  e.fd = PrivateFiles::createFile(path);
  try {
    writeAt(e.fd, 0, header, path);
  } catch (...) {
    // Dropping the encoder closes the descriptor before the half-written file is removed.
    m_encoder.reset();
    PrivateFiles::removeFile(path);
    throw;
  }
  e.fileEnd = header.size();
}

// Without close(), this only frees the encoder and closes the descriptor: frames still in the FIFO
// or the encoder are not written. Defaulted here because Encoder must be a complete type.
AacCafWriter::~AacCafWriter() = default;

// Frames that do not fill a packet wait in the FIFO for the next call or for close(), so a short
// buffer may put nothing in the file yet.
void AacCafWriter::write(const PcmBuffer& buffer) {
  Q_ASSERT_X(m_encoder, "AacCafWriter::write", "written after close");
  if (buffer.frameLength() == 0)
    return;
  auto& e = *m_encoder;
  const PcmBuffer planar = e.converter->convert(buffer);
  std::vector<void*> planes;
  for (int p = 0; p < planar.planeCount(); ++p)
    planes.push_back(const_cast<std::byte*>(planar.plane(p).data()));
  if (av_audio_fifo_write(e.fifo, planes.data(), static_cast<int>(planar.frameLength())) <
      planar.frameLength())
    throw TrackRecorderError::conversionFailed(QStringLiteral("无法分配输出缓冲"));
  encodeAvailable(false);
  storePackets();
  // Counted last, so a buffer that failed to encode or store is not included.
  m_framesWritten += buffer.frameLength();
}

// Moves frames from the FIFO through the encoder into pendingData and packetSizes, without
// touching the file. With 1024 frames per packet and 2500 queued, two packets' worth go in and 452
// wait; flushing sends those as a short last frame.
void AacCafWriter::encodeAvailable(bool flushing) {
  auto& e = *m_encoder;
  // One frame in does not mean one packet out: the encoder may hold it back or give several, so
  // this takes packets until it wants more input or has ended.
  const auto receive = [&] {
    for (;;) {
      const int status = avcodec_receive_packet(e.codec, e.packet);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
        return;
      if (status < 0)
        throw TrackRecorderError::conversionFailed(ffmpegErrorText(status));
      e.pendingData.append(reinterpret_cast<const char*>(e.packet->data), e.packet->size);
      e.packetSizes.push_back(static_cast<std::uint32_t>(e.packet->size));
      av_packet_unref(e.packet);
    }
  };
  while (av_audio_fifo_size(e.fifo) >= caf::aacFramesPerPacket ||
         (flushing && av_audio_fifo_size(e.fifo) > 0)) {
    const int frames = std::min(av_audio_fifo_size(e.fifo), caf::aacFramesPerPacket);
    // The encoder may still hold a reference to the last frame's samples, so each pass gets a new
    // buffer. Unreferencing also resets the fields, which is why they are all set again.
    av_frame_unref(e.frame);
    e.frame->nb_samples = frames;
    e.frame->format = AV_SAMPLE_FMT_FLTP;
    e.frame->sample_rate = e.codec->sample_rate;
    av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout);
    if (av_frame_get_buffer(e.frame, 0) < 0)
      throw TrackRecorderError::conversionFailed(QStringLiteral("无法分配输出缓冲"));
    av_audio_fifo_read(e.fifo, reinterpret_cast<void**>(e.frame->extended_data), frames);
    if (const int status = avcodec_send_frame(e.codec, e.frame); status < 0)
      throw TrackRecorderError::conversionFailed(ffmpegErrorText(status));
    receive();
  }
  if (flushing) {
    // A null frame ends the stream and brings out the delayed packets. The encoder takes no frames
    // after it, so flushing happens once, from close().
    if (const int status = avcodec_send_frame(e.codec, nullptr); status < 0)
      throw TrackRecorderError::conversionFailed(ffmpegErrorText(status));
    receive();
  }
}

// Appends the new packets to 'data', then their table entries, then the table's counts:
// whatever a crash interrupts, the counts never promise a packet the file lacks.
void AacCafWriter::storePackets() {
  auto& e = *m_encoder;
  if (e.pendingData.isEmpty())
    return;
  writeAt(e.fd, e.fileEnd, e.pendingData, m_path);
  e.fileEnd += e.pendingData.size();
  e.pendingData.clear();
  if (!e.tableKeptCurrent)
    return;
  QByteArray entries;
  const auto total = static_cast<std::int64_t>(e.packetSizes.size());
  for (auto i = e.entriesStored; i < total; ++i)
    caf::putVariableLength(entries, e.packetSizes[static_cast<std::size_t>(i)]);
  // Both limits matter: the entries may run out when more audio comes than expected, and the bytes
  // when entries are longer than reserved.
  if (total > e.packetTableCapacity ||
      e.entryBytesStored + entries.size() > e.packetTableCapacity * reservedEntryBytes) {
    // The table is written whole at close instead.
    e.tableKeptCurrent = false;
    return;
  }
  writeAt(e.fd, e.packetTableOffset + caf::chunkHeaderBytes + 24 + e.entryBytesStored, entries,
          m_path);
  e.entryBytesStored += entries.size();
  e.entriesStored = total;
  QByteArray counts;
  caf::putU64(counts, static_cast<std::uint64_t>(total));
  // Priming is not audio, so 3 packets of 1024 frames with 1024 of priming vouch for at most 2048
  // frames. The lower bound covers the first packets, which may hold nothing but priming.
  const std::int64_t valid =
      std::clamp<std::int64_t>(total * caf::aacFramesPerPacket - e.priming, 0, m_framesWritten);
  caf::putU64(counts, static_cast<std::uint64_t>(valid));
  writeAt(e.fd, e.packetTableOffset + caf::chunkHeaderBytes, counts, m_path);
}

// Does nothing when already closed. If a step throws, the encoder is dropped all the same, so a
// later call does not try again.
void AacCafWriter::close() {
  if (!m_encoder)
    return;
  auto& e = *m_encoder;
  try {
    encodeAvailable(true);
    bool kept = e.tableKeptCurrent;
    // Makes storePackets() append only the data, since the table is finished below with the final
    // counts; `kept` remembers whether the reserved one is still usable.
    e.tableKeptCurrent = false;
    storePackets();
    const auto packets = static_cast<std::int64_t>(e.packetSizes.size());
    // The padding in the last packet. 48 packets of 1024 frames hold 49152; less 1024 of priming
    // and 48000 written, 128 remain.
    const std::int64_t remainder = packets * caf::aacFramesPerPacket - e.priming - m_framesWritten;
    QByteArray counts;
    caf::putU64(counts, static_cast<std::uint64_t>(packets));
    caf::putU64(counts, static_cast<std::uint64_t>(m_framesWritten));
    caf::putU32(counts, static_cast<std::uint32_t>(e.priming));
    caf::putU32(counts, static_cast<std::uint32_t>(std::max<std::int64_t>(remainder, 0)));
    if (kept && packets <= e.packetTableCapacity) {
      // Entries not yet in the reserved table.
      QByteArray entries;
      for (auto i = e.entriesStored; i < packets; ++i)
        caf::putVariableLength(entries, e.packetSizes[static_cast<std::size_t>(i)]);
      if (e.entryBytesStored + entries.size() <= e.packetTableCapacity * reservedEntryBytes) {
        writeAt(e.fd, e.packetTableOffset + caf::chunkHeaderBytes + 24 + e.entryBytesStored,
                entries, m_path);
        writeAt(e.fd, e.packetTableOffset + caf::chunkHeaderBytes, counts, m_path);
      } else {
        // Nothing has been written to the reserved table at this point, so the fallback below can
        // take over.
        kept = false;
      }
    }
    if (!(kept && packets <= e.packetTableCapacity)) {
      // The reserved table (if any) becomes padding; the whole table follows the data.
      QByteArray freeType;
      // Only the chunk's type changes. Its size stays, so readers skip exactly the reserved bytes.
      caf::putU32(freeType, caf::freeChunk);
      writeAt(e.fd, e.packetTableOffset, freeType, m_path);
      QByteArray table;
      QByteArray entries;
      for (const auto size : e.packetSizes)
        caf::putVariableLength(entries, size);
      caf::putChunkHeader(table, caf::packetTableChunk, 24 + entries.size());
      table.append(counts);
      table.append(entries);
      QByteArray dataSize;
      // Counts from behind the chunk header, so the 4-byte edit count is included. A real size is
      // needed now because with -1 the table after the data would be read as audio.
      caf::putU64(dataSize, static_cast<std::uint64_t>(e.fileEnd - e.dataOffset -
                                                       caf::chunkHeaderBytes));
      writeAt(e.fd, e.fileEnd, table, m_path);
      // The size field follows the chunk's 4-byte type.
      writeAt(e.fd, e.dataOffset + 4, dataSize, m_path);
    }
    PrivateFiles::syncDescriptor(e.fd, m_path);
  } catch (...) {
    m_encoder.reset();
    throw;
  }
  m_encoder.reset();
}

} // namespace tov
