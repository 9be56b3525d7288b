/*
 * Locates a zip archive's central directory from the end of a seekable stream and decodes the
 * headers found there. ReadEndOfDirectory scans back for the end record, follows the zip64 locator
 * when a field holds an escape value, and yields the entry count and directory start; with the
 * stream placed there, ZipDirectoryFileHeader::TryReadBlock decodes one header per call. The
 * record readers take fields strictly in file order, so even an unused field must be read or
 * skipped. ZipReader keeps no position of its own, so its reads and direct seeks on the base
 * stream affect each other.
 */
#include "resources/archive/zip_archive.h"

#include <algorithm>
#include <exception>

namespace Core {

using platform::SeekOrigin;
using platform::Stream;

namespace {

// The end record is 22 bytes plus a comment of at most 65,535: its signature cannot start lower.
constexpr std::int64_t kMaxEndRecordSpan = 22 + 0xFFFF;
// The 4-byte signature plus the 16 bytes of the locator after it.
constexpr std::int64_t kLocatorSize = 20;

// Folds from the last byte down, so the first byte ends up lowest: 50 4B 05 06 gives 0x06054B50. n
// may be at most 8, the width of the result.
std::uint64_t LittleEndian(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Inside ReadEndOfDirectory the key becomes the nested cause of "CDCorrupt"; from the zip64 extra
// field it reaches the caller directly.
[[noreturn]] void Corrupt(const char* key) { throw IOError(key); }

// A 64-bit file value with this bit set would turn negative when cast to int64, so such values are
// rejected before the cast.
constexpr std::uint64_t kTopBit = 0x8000000000000000ull;

}  // namespace

// ---------------------------------------------------------------------------------------------
// ZipReader

void ZipArchive::ZipReader::Fill(int n) {
  // The buffer holds 8 bytes and is overwritten by every call, so n must not exceed 8 and the
  // value must be taken before the next read.
  if (stream_ == nullptr) throw IOError("Cannot access a closed file.");
  if (stream_->ReadFully(buffer_, 0, n) < n) throw EndOfStreamError();
}

std::uint16_t ZipArchive::ZipReader::ReadUInt16() {
  Fill(2);
  return static_cast<std::uint16_t>(LittleEndian(buffer_.data(), 2));
}

std::uint32_t ZipArchive::ZipReader::ReadUInt32() {
  Fill(4);
  return static_cast<std::uint32_t>(LittleEndian(buffer_.data(), 4));
}

std::uint64_t ZipArchive::ZipReader::ReadUInt64() {
  Fill(8);
  return LittleEndian(buffer_.data(), 8);
}

std::int64_t ZipArchive::ZipReader::ReadInt64(const std::uint8_t* bytes, std::size_t offset) {
  return static_cast<std::int64_t>(LittleEndian(bytes + offset, 8));
}

// ---------------------------------------------------------------------------------------------
// ReadOnlyStream

std::int64_t ZipArchive::ReadOnlyStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (stream_ == nullptr) throw IOError("Cannot access a closed file.");
  switch (origin) {
    case SeekOrigin::Begin: position_ = stream_->Seek(offset_ + offset, SeekOrigin::Begin); break;
    case SeekOrigin::End:
      // The end meant here is that of the window, not of the underlying stream. For a window at
      // 100 of length 50, an offset of -10 seeks to 140 and the method returns 40.
      position_ = stream_->Seek(offset_ + length_ + offset, SeekOrigin::Begin);
      break;
    case SeekOrigin::Current: position_ = stream_->Seek(offset, SeekOrigin::Current); break;
    default: throw ArgumentError("Invalid seek origin.");
  }
  return position_ - offset_;
}

std::int32_t ZipArchive::ReadOnlyStream::ReadCore(std::uint8_t* dst, std::int32_t count) {
  if (stream_ == nullptr) throw IOError("Cannot access a closed file.");
  const std::int64_t left = offset_ + length_ - position_;
  if (left <= 0) return 0;
  // The underlying stream is shared and may have been moved since the last read, so it is
  // realigned first.
  if (stream_->Position() != position_) stream_->Seek(position_, SeekOrigin::Begin);
  // Clamping keeps a read inside the window: with 5 bytes left and 20 requested, 5 are read. The
  // position then advances by what actually arrived, which may be less.
  const std::int32_t want = static_cast<std::int32_t>(std::min<std::int64_t>(count, left));
  std::span<std::uint8_t> span(dst, static_cast<std::size_t>(want));
  const std::int32_t n = stream_->Read(span, 0, want);
  position_ += n;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Records

bool ZipArchive::ZipEndOfDirectoryBlock::TryReadBlock(ZipReader& reader,
                                                      ZipEndOfDirectoryBlock& block) {
  block = ZipEndOfDirectoryBlock{};
  if (reader.ReadUInt32() != signatureConstant) return false;
  block.numberOfThisDisk = reader.ReadUInt16();
  block.numberOfTheDiskWithTheStartOfTheCentralDirectory = reader.ReadUInt16();
  block.numberOfEntriesInTheDirectoryOnThisDisk = reader.ReadUInt16();
  block.numberOfEntriesInTheDirectory = reader.ReadUInt16();
  reader.ReadUInt32();  // size of the directory
  block.offsetOfStartOfDirectoryWithRespectToTheStartingDiskNumber = reader.ReadUInt32();
  const std::uint16_t commentLength = reader.ReadUInt16();
  reader.BaseStream()->Seek(commentLength, SeekOrigin::Current);
  return true;
}

bool ZipArchive::Zip64EndOfDirectoryLocator::TryReadBlock(ZipReader& reader,
                                                          Zip64EndOfDirectoryLocator& block) {
  block = Zip64EndOfDirectoryLocator{};
  if (reader.ReadUInt32() != signatureConstant) return false;
  reader.ReadUInt32();  // disk holding the zip64 record
  block.offsetOfZip64EOCD = reader.ReadUInt64();
  reader.ReadUInt32();  // total number of disks
  return true;
}

bool ZipArchive::Zip64EndOfDirectoryRecord::TryReadBlock(ZipReader& reader,
                                                         Zip64EndOfDirectoryRecord& block) {
  block = Zip64EndOfDirectoryRecord{};
  if (reader.ReadUInt32() != signatureConstant) return false;
  // These five reads only advance the stream, by 20 bytes, to reach the entry counts.
  reader.ReadUInt64();  // record size
  reader.ReadUInt16();  // version made by
  reader.ReadUInt16();  // version needed
  reader.ReadUInt32();  // this disk
  reader.ReadUInt32();  // disk with the directory
  block.numberOfEntriesOnThisDisk = reader.ReadUInt64();
  block.numberOfEntriesTotal = reader.ReadUInt64();
  reader.ReadUInt64();  // size of the directory
  block.offsetOfDirectory = reader.ReadUInt64();
  return true;
}

bool ZipArchive::ZipGenericExtraField::TryReadBlock(ZipReader& reader, std::int64_t endExtraField,
                                                    ZipGenericExtraField& field) {
  Stream* s = reader.BaseStream();
  // A block starts with a 2-byte tag and a 2-byte size, so fewer than 4 bytes left means there are
  // no more blocks.
  if (endExtraField - s->Position() < 4) return false;
  field.tag = reader.ReadUInt16();
  field.size = reader.ReadUInt16();
  // Tested before the data is read, so a false size cannot carry the read past the field. With 10
  // bytes left and a size of 8, only 6 remain after the tag and size, and the block is refused.
  if (endExtraField - s->Position() < field.size) return false;
  field.data.resize(field.size);
  if (field.size > 0 && s->ReadFully(field.data, 0, field.size) < field.size) return false;
  return true;
}

ZipArchive::Zip64ExtraField ZipArchive::Zip64ExtraField::GetJustZip64Block(
    ZipReader& reader, bool readUncompressedSize, bool readCompressedSize,
    bool readLocalHeaderOffset, bool readStartDiskNumber) {
  Zip64ExtraField result;
  // The block holds just the values whose short fields were escaped, so its size follows from the
  // flags: both sizes escaped gives 16, and all four values give 28.
  const int expected = (readUncompressedSize ? 8 : 0) + (readCompressedSize ? 8 : 0) +
                       (readLocalHeaderOffset ? 8 : 0) + (readStartDiskNumber ? 4 : 0);
  // Nothing asked for: every value stays -1 whatever the field holds.
  if (expected == 0) return result;

  const std::int64_t end = reader.BaseStream()->Length();
  ZipGenericExtraField field;
  while (ZipGenericExtraField::TryReadBlock(reader, end, field)) {
    // The block's data has already been consumed, so continuing lands on the next block. A tag-1
    // block of another size is passed over as well, for its values could not be matched to the
    // flags.
    if (field.tag != 1 || field.size != expected) continue;
    result.size_ = field.size;
    std::size_t at = 0;
    // Values are packed in this fixed order without gaps for those left out, so the offset
    // advances only past a value that is present.
    if (readUncompressedSize) {
      result.uncompressedSize = ZipReader::ReadInt64(field.data.data(), at);
      at += 8;
    }
    if (readCompressedSize) {
      result.compressedSize = ZipReader::ReadInt64(field.data.data(), at);
      at += 8;
    }
    if (readLocalHeaderOffset) {
      result.localHeaderOffset = ZipReader::ReadInt64(field.data.data(), at);
      at += 8;
    }
    // A value with its top bit set reads as negative.
    if (readUncompressedSize && result.uncompressedSize < 0) Corrupt("FieldTooBigUncompressedSize");
    if (readCompressedSize && result.compressedSize < 0) Corrupt("FieldTooBigCompressedSize");
    if (readLocalHeaderOffset && result.localHeaderOffset < 0)
      Corrupt("FieldTooBigLocalHeaderOffset");
    return result;
  }
  return result;
}

bool ZipArchive::ZipDirectoryFileHeader::TryReadBlock(ZipReader& reader,
                                                      ZipDirectoryFileHeader& header) {
  if (reader.ReadUInt32() != signatureConstant) return false;
  Stream* s = reader.BaseStream();
  s->Seek(16, SeekOrigin::Current);  // versions, flags, method, time, date, CRC-32
  const std::uint32_t compressed32 = reader.ReadUInt32();
  const std::uint32_t uncompressed32 = reader.ReadUInt32();
  header.filenameLength = reader.ReadUInt16();
  header.extraFieldLength_ = reader.ReadUInt16();
  header.fileCommentLength_ = reader.ReadUInt16();
  const std::uint16_t startDisk = reader.ReadUInt16();
  s->Seek(6, SeekOrigin::Current);  // internal and external attributes
  const std::uint32_t localOffset32 = reader.ReadUInt32();

  // The buffer is reused between entries, so a longer earlier name may leave old bytes behind;
  // filenameLength marks where the current name stops.
  if (header.filename.size() < header.filenameLength) header.filename.resize(header.filenameLength);
  if (header.filenameLength > 0 &&
      s->ReadFully(header.filename, 0, header.filenameLength) < header.filenameLength)
    throw EndOfStreamError();

  const std::int64_t extraStart = s->Position();
  // zipReader_ reads through this window, so resetting it aims the zip64 search at this entry's
  // extra field and confines it there. It also makes positions relative to the field, matching the
  // window length used as the end.
  header.readOnlyStream_.Reset(s, extraStart, header.extraFieldLength_);
  const Zip64ExtraField zip64 = Zip64ExtraField::GetJustZip64Block(
      header.zipReader_, uncompressed32 == MASK32BIT, compressed32 == MASK32BIT,
      localOffset32 == MASK32BIT, startDisk == MASK16BIT);
  // The search can stop anywhere in the extra field, so the next header is reached by an absolute
  // seek: from 1000 with 20 extra and 5 comment bytes, to 1025.
  s->Seek(extraStart + header.extraFieldLength_ + header.fileCommentLength_, SeekOrigin::Begin);

  // -1 marks a value the zip64 block did not supply, and the 32-bit field then stands, even if it
  // holds the escape value.
  header.compressedSize = zip64.compressedSize >= 0 ? zip64.compressedSize : compressed32;
  header.uncompressedSize = zip64.uncompressedSize >= 0 ? zip64.uncompressedSize : uncompressed32;
  header.relativeOffsetOfLocalHeader =
      zip64.localHeaderOffset >= 0 ? zip64.localHeaderOffset : localOffset32;
  return true;
}

bool ZipArchive::ZipLocalFileHeader::TrySkipBlock(ZipReader& reader) {
  if (reader.ReadUInt32() != signatureConstant) return false;
  Stream* s = reader.BaseStream();
  // 22 bytes lie between the signature and the name length. Too few of them gives false, whereas a
  // stream ending inside the two length fields read next raises EndOfStreamError.
  if (s->Length() - s->Position() < 22) return false;
  s->Seek(22, SeekOrigin::Current);
  const std::uint16_t nameLength = reader.ReadUInt16();
  const std::uint16_t extraLength = reader.ReadUInt16();
  // The lengths are checked against the stream before seeking, so true is returned only when the
  // data start lies within it or exactly at its end.
  if (s->Length() - s->Position() < static_cast<std::int64_t>(nameLength) + extraLength)
    return false;
  s->Seek(static_cast<std::int64_t>(nameLength) + extraLength, SeekOrigin::Current);
  return true;
}

// ---------------------------------------------------------------------------------------------
// End of the central directory

bool ZipArchive::SeekEndOfSignature(Stream& stream, std::uint32_t signature,
                                    std::int64_t lowest) {
  // For an archive shorter than the largest end record, the caller's lower limit is negative and
  // becomes 0.
  lowest = std::max<std::int64_t>(lowest, 0);
  std::array<std::uint8_t, 32> window{};
  // Kept across windows, so a signature split between two of them is still found.
  std::uint32_t accumulator = 0;
  bool last = false;
  while (!last) {
    const std::int64_t pos = stream.Position();
    std::int32_t n = 0;
    if (pos - lowest >= 32) {
      stream.Seek(pos - 32, SeekOrigin::Begin);
      n = stream.ReadFully(window, 0, 32);
      // Reading moved the stream forward; going back to the window's start sets where the next,
      // lower window ends and gives the base for the seek on a match.
      stream.Seek(pos - 32, SeekOrigin::Begin);
    } else {
      // The last window takes what is left above the limit. From position 50 with limit 0, the
      // first window covers 18 to 50 and this one 0 to 18.
      const std::int64_t span = std::max<std::int64_t>(pos - lowest, 0);
      stream.Seek(lowest, SeekOrigin::Begin);
      n = stream.ReadFully(window, 0, static_cast<std::int32_t>(span));
      stream.Seek(lowest, SeekOrigin::Begin);
      last = true;
    }
    for (std::int32_t i = n - 1; i >= 0; --i) {
      // Bytes arrive from high to low addresses, so after four steps the accumulator holds the
      // little-endian value starting at i, and a match means the signature begins exactly there.
      accumulator = (accumulator << 8) | window[static_cast<std::size_t>(i)];
      if (accumulator == signature) {
        stream.Seek(i, SeekOrigin::Current);
        return true;
      }
    }
    if (n == 0) last = true;
  }
  return false;
}

void ZipArchive::ReadEndOfDirectory(Stream& stream, ZipReader& reader,
                                    std::int64_t& expectedNumberOfEntries,
                                    std::int64_t& directoryStart) {
  expectedNumberOfEntries = 0;
  directoryStart = 0;
  try {
    const std::int64_t length = stream.Length();
    // Even without a comment, 18 bytes follow the signature, so it cannot end later than this. In
    // a 1000-byte archive the scan starts at 982 and finds a record without a comment at 978.
    stream.Seek(-static_cast<std::int64_t>(ZipEndOfDirectoryBlock::sizeOfBlockWithoutSignature),
                SeekOrigin::End);
    if (!SeekEndOfSignature(stream, ZipEndOfDirectoryBlock::signatureConstant,
                            length - kMaxEndRecordSpan))
      Corrupt("SignatureConstant");
    // Saved because reading the record moves the stream, and the locator is looked for relative to
    // this point.
    const std::int64_t p = stream.Position();
    ZipEndOfDirectoryBlock eocd;
    // The scan has just matched the signature at this position, so the result is not tested.
    ZipEndOfDirectoryBlock::TryReadBlock(reader, eocd);

    // An archive kept on one disk has equal values in both pairs; anything else is treated as
    // split and refused.
    if (eocd.numberOfThisDisk != eocd.numberOfTheDiskWithTheStartOfTheCentralDirectory ||
        eocd.numberOfEntriesInTheDirectoryOnThisDisk != eocd.numberOfEntriesInTheDirectory)
      Corrupt("SplitSpanned");
    std::int64_t count = eocd.numberOfEntriesInTheDirectory;
    std::int64_t start = eocd.offsetOfStartOfDirectoryWithRespectToTheStartingDiskNumber;

    // One escaped field is enough to look for the zip64 records. If no locator is found the short
    // values stand, so an archive with exactly 65,535 entries still reads correctly.
    if (eocd.numberOfThisDisk == MASK16BIT ||
        eocd.offsetOfStartOfDirectoryWithRespectToTheStartingDiskNumber == MASK32BIT ||
        eocd.numberOfEntriesInTheDirectory == MASK16BIT) {
      // A conforming writer puts the locator right before the end record; nothing else is read.
      bool found = false;
      if (p >= kLocatorSize) {
        stream.Seek(p - kLocatorSize, SeekOrigin::Begin);
        found = reader.ReadUInt32() == Zip64EndOfDirectoryLocator::signatureConstant;
        // TryReadBlock reads the signature itself, so the stream must return to the locator's
        // start.
        stream.Seek(p - kLocatorSize, SeekOrigin::Begin);
      }
      if (found) {
        Zip64EndOfDirectoryLocator locator;
        Zip64EndOfDirectoryLocator::TryReadBlock(reader, locator);
        if (locator.offsetOfZip64EOCD & kTopBit) Corrupt("FieldTooBigOffsetToZip64EOCD");
        stream.Seek(static_cast<std::int64_t>(locator.offsetOfZip64EOCD), SeekOrigin::Begin);
        Zip64EndOfDirectoryRecord record;
        if (!Zip64EndOfDirectoryRecord::TryReadBlock(reader, record))
          Corrupt("Zip64EOCDNotWhereExpected");
        if (record.numberOfEntriesTotal & kTopBit) Corrupt("FieldTooBigNumEntries");
        if (record.offsetOfDirectory & kTopBit) Corrupt("FieldTooBigOffsetToCD");
        if (record.numberOfEntriesOnThisDisk != record.numberOfEntriesTotal)
          Corrupt("SplitSpanned");
        count = static_cast<std::int64_t>(record.numberOfEntriesTotal);
        start = static_cast<std::int64_t>(record.offsetOfDirectory);
      }
    }

    if (start > length) Corrupt("FieldTooBigOffsetToCD");
    // Assigned only after every check has passed, so any failure leaves both outputs at 0.
    expectedNumberOfEntries = count;
    directoryStart = start;
  } catch (const IOError&) {
    std::throw_with_nested(IOError("CDCorrupt"));
  }
}

}  // namespace Core
