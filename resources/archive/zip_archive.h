// The zip reader behind the package-archive index: finds the end-of-directory records (with the
// zip64 extension), walks central directory headers and steps over local headers. It reads only
// what the index needs (sizes, offsets, names); entry data is never read here.
//
// All numbers are little-endian. Failures:
//   - a short read raises EndOfStreamError (a Core::IOError);
//   - ReadEndOfDirectory raises Core::IOError "CDCorrupt" with the cause nested
//     (std::throw_with_nested; take it with std::rethrow_if_nested): "SignatureConstant",
//     "SplitSpanned", "FieldTooBigOffsetToZip64EOCD", "Zip64EOCDNotWhereExpected",
//     "FieldTooBigNumEntries", "FieldTooBigOffsetToCD", an end-of-stream or a seek error;
//   - a zip64 extra value with its top bit set raises Core::IOError "FieldTooBigUncompressedSize",
//     "FieldTooBigCompressedSize" or "FieldTooBigLocalHeaderOffset".
// Counts and lengths read from the file never size an allocation beyond what a 16-bit field
// allows (names, extra blocks).
//
// Thread-safety: the types are used by one thread at a time; nothing is shared between readers.
// Ownership: ZipReader and ReadOnlyStream refer to the stream they are given and never close it;
// the caller keeps it alive while they are used.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "platform/assets/asset_bundle_stream.h"
#include "resources/archive/read_only_stream.h"

namespace Core {

// A read that met the end of its stream.
class EndOfStreamError : public IOError {
 public:
  EndOfStreamError() : IOError("Unable to read beyond the end of the stream.") {}
};

class ZipArchive {
 public:
  ZipArchive() = delete;

  // The escape values of the zip64 extension.
  static constexpr std::uint32_t MASK16BIT = 0xFFFF;
  static constexpr std::uint32_t MASK32BIT = 0xFFFFFFFF;

  // Little-endian numbers from a stream.
  class ZipReader {
   public:
    explicit ZipReader(platform::Stream* stream) : stream_(stream) {}

    platform::Stream* BaseStream() const { return stream_; }
    std::uint16_t ReadUInt16();
    std::uint32_t ReadUInt32();
    std::uint64_t ReadUInt64();
    // The little-endian 64-bit number at bytes[offset]; the caller guarantees 8 bytes there.
    static std::int64_t ReadInt64(const std::uint8_t* bytes, std::size_t offset);
    // Forgets the stream without closing it.
    void Dispose() { stream_ = nullptr; }

   private:
    void Fill(int n);

    platform::Stream* stream_;
    std::array<std::uint8_t, 8> buffer_{};
  };

  // A read-only window [offset, offset + length) over another stream. Position() is relative to
  // the window; the underlying stream is moved only when a read needs it.
  class ReadOnlyStream final : public ReadOnlyArchiveStream {
   public:
    ReadOnlyStream(platform::Stream* stream, std::int64_t offset, std::int64_t length) {
      Reset(stream, offset, length);
    }
    void Reset(platform::Stream* stream, std::int64_t offset, std::int64_t length) {
      stream_ = stream;
      offset_ = offset;
      length_ = length;
      position_ = offset;
    }
    std::int64_t RealPosition() const { return position_; }

    bool CanRead() const override { return stream_ && stream_->CanRead(); }
    bool CanSeek() const override { return stream_ && stream_->CanSeek(); }
    std::int64_t Length() const override { return length_; }
    std::int64_t Position() const override { return position_ - offset_; }
    void SetPosition(std::int64_t value) override { position_ = value + offset_; }
    std::int64_t Seek(std::int64_t offset, platform::SeekOrigin origin) override;

   protected:
    std::int32_t ReadCore(std::uint8_t* dst, std::int32_t count) override;
    void Dispose(bool) override { stream_ = nullptr; }

   private:
    platform::Stream* stream_ = nullptr;
    std::int64_t offset_ = 0;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;  // absolute, in the underlying stream
  };

  struct ZipEndOfDirectoryBlock {
    static constexpr std::uint32_t signatureConstant = 0x06054B50;
    static constexpr int sizeOfBlockWithoutSignature = 18;

    std::uint16_t numberOfThisDisk = 0;
    std::uint16_t numberOfTheDiskWithTheStartOfTheCentralDirectory = 0;
    std::uint16_t numberOfEntriesInTheDirectoryOnThisDisk = 0;
    std::uint16_t numberOfEntriesInTheDirectory = 0;
    std::uint32_t offsetOfStartOfDirectoryWithRespectToTheStartingDiskNumber = 0;

    // Reads the record (and steps over its comment); false with zero values on a wrong signature.
    static bool TryReadBlock(ZipReader& reader, ZipEndOfDirectoryBlock& block);
  };

  struct Zip64EndOfDirectoryLocator {
    static constexpr std::uint32_t signatureConstant = 0x07064B50;
    static constexpr int sizeOfBlockWithoutSignature = 16;

    std::uint64_t offsetOfZip64EOCD = 0;

    static bool TryReadBlock(ZipReader& reader, Zip64EndOfDirectoryLocator& block);
  };

  struct Zip64EndOfDirectoryRecord {
    static constexpr std::uint32_t signatureConstant = 0x06064B50;

    std::uint64_t numberOfEntriesOnThisDisk = 0;
    std::uint64_t numberOfEntriesTotal = 0;
    std::uint64_t offsetOfDirectory = 0;

    static bool TryReadBlock(ZipReader& reader, Zip64EndOfDirectoryRecord& block);
  };

  // One extra-field block.
  struct ZipGenericExtraField {
    std::uint16_t tag = 0;
    std::uint16_t size = 0;
    std::vector<std::uint8_t> data;

    // Reads the block at the reader's position of a stream whose end of the extra field is
    // `endExtraField`; false when the block does not fit before it.
    static bool TryReadBlock(ZipReader& reader, std::int64_t endExtraField,
                             ZipGenericExtraField& field);
  };

  // The values of the zip64 extended information block (tag 1); -1 for each one absent.
  struct Zip64ExtraField {
    std::int64_t uncompressedSize = -1;
    std::int64_t compressedSize = -1;
    std::int64_t localHeaderOffset = -1;

    // Finds, in the extra field the reader's stream spans, the tag-1 block whose size is exactly
    // 8 for each 64-bit value asked for plus 4 for the start disk, and takes the values asked for.
    static Zip64ExtraField GetJustZip64Block(ZipReader& reader, bool readUncompressedSize,
                                             bool readCompressedSize, bool readLocalHeaderOffset,
                                             bool readStartDiskNumber);

   private:
    std::uint16_t size_ = 0;
  };

  // A central directory header, reused for every entry of one archive.
  class ZipDirectoryFileHeader {
   public:
    static constexpr std::uint32_t signatureConstant = 0x02014B50;

    ZipDirectoryFileHeader() : filename(64) {}

    std::int64_t compressedSize = 0;
    std::int64_t uncompressedSize = 0;
    std::uint16_t filenameLength = 0;
    std::int64_t relativeOffsetOfLocalHeader = 0;
    // Only the first filenameLength bytes are valid; grows, never shrinks.
    std::vector<std::uint8_t> filename;

    std::string_view Name() const {
      return {reinterpret_cast<const char*>(filename.data()), filenameLength};
    }

    // Reads the header at the reader's position and leaves the stream after it; false (stream
    // after the signature) when the signature does not match.
    static bool TryReadBlock(ZipReader& reader, ZipDirectoryFileHeader& header);

   private:
    std::uint16_t extraFieldLength_ = 0;
    std::uint16_t fileCommentLength_ = 0;
    ReadOnlyStream readOnlyStream_{nullptr, 0, 0};
    ZipReader zipReader_{&readOnlyStream_};
  };

  struct ZipLocalFileHeader {
    static constexpr std::uint32_t signatureConstant = 0x04034B50;

    // Steps over the local header at the reader's position; true with the stream at the data.
    static bool TrySkipBlock(ZipReader& reader);
  };

  // Finds the end-of-directory records of the archive in `stream`: the entry count and the
  // absolute start of the central directory. Raises "CDCorrupt" (see the file comment).
  static void ReadEndOfDirectory(platform::Stream& stream, ZipReader& reader,
                                 std::int64_t& expectedNumberOfEntries,
                                 std::int64_t& directoryStart);

  // Scans backwards from the stream's position, in 32-byte windows that go no lower than
  // `lowest`, for a 32-bit signature; true with the stream at its first byte.
  static bool SeekEndOfSignature(platform::Stream& stream, std::uint32_t signature,
                                 std::int64_t lowest = 0);
};

}  // namespace Core
