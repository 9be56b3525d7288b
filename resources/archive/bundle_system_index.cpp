// Indexing one package archive: the central directory walk behind BundleSystem::AppendZipArchive.

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/errors.h"
#include "resources/archive/archive_file_stream.h"
#include "resources/archive/bundle_system.h"
#include "resources/archive/zip_archive.h"

namespace Core {

namespace {

constexpr std::string_view kAssetsPrefix = "assets/";
constexpr std::string_view kBinPrefix = "assets/bin/";
// The fixed part of a central directory header: no archive holds more headers than this allows.
constexpr std::int64_t kDirectoryHeaderSize = 46;

// Length of the valid UTF-8 sequence at s[i], or 0 when it is malformed.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

// Entry names are UTF-8; malformed sequences read as U+FFFD, as any UTF-8 decoder gives them.
std::string DecodeName(std::string_view raw) {
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t n = Utf8SequenceLength(raw, i);
    if (n == 0) break;
    i += n;
  }
  if (i == raw.size()) return std::string(raw);
  std::string out(raw.substr(0, i));
  while (i < raw.size()) {
    const std::size_t n = Utf8SequenceLength(raw, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool IsIndexedName(std::string_view name) {
  return name.size() > kAssetsPrefix.size() && name.back() != '/' &&
         name.substr(0, kAssetsPrefix.size()) == kAssetsPrefix &&
         name.substr(0, kBinPrefix.size()) != kBinPrefix;
}

void IndexArchive(const std::shared_ptr<ArchiveFile>& file, BundleSystem::ZipIndex& index) {
  ArchiveFileStream fs(file);
  if (!fs.CanRead()) throw ArgumentError("!fs.CanRead");
  if (!fs.CanSeek()) throw ArgumentError("!fs.CanSeek");
  ZipArchive::ZipReader reader(&fs);
  try {
    std::int64_t expected = 0;
    std::int64_t start = 0;
    ZipArchive::ReadEndOfDirectory(fs, reader, expected, start);
    // The count comes from the file: never reserve more than the directory can hold.
    index.reserve(static_cast<std::size_t>(
        std::clamp<std::int64_t>(expected, 0, (fs.Length() - start) / kDirectoryHeaderSize)));
    fs.Seek(start, platform::SeekOrigin::Begin);
    ZipArchive::ZipDirectoryFileHeader header;
    for (std::int64_t count = 0;; ++count) {
      if (!ZipArchive::ZipDirectoryFileHeader::TryReadBlock(reader, header)) {
        if (count == expected) return;
        throw IOError("Number of entries does not match");
      }
      if (header.compressedSize != header.uncompressedSize) continue;
      std::string name = DecodeName(header.Name());
      if (!IsIndexedName(name)) continue;
      const std::int64_t resume = fs.Position();
      fs.Seek(header.relativeOffsetOfLocalHeader, platform::SeekOrigin::Begin);
      if (!ZipArchive::ZipLocalFileHeader::TrySkipBlock(reader))
        throw IOError("Local file header corrupt");
      std::string key = name.substr(kAssetsPrefix.size());
      const BundleSystem::ZipEntry entry{header.uncompressedSize, fs.Position()};
      if (!index.emplace(key, entry).second)
        throw DuplicateKey("An item with the same key has already been added. Key: " + key);
      fs.Seek(resume, platform::SeekOrigin::Begin);
    }
  } catch (const EndOfStreamError&) {
    std::throw_with_nested(IOError("CentralDirectoryInvalid"));
  }
}

}  // namespace

bool BundleSystem::AppendZipArchive(const std::string& url, std::shared_ptr<ArchiveFile>& file,
                                    std::optional<ZipIndex>& index) {
  file.reset();
  index.reset();
  if (!ArchiveFile::Exists(url)) return false;
  std::shared_ptr<ArchiveFile> opened = ArchiveFile::Open(url);
  try {
    ZipIndex built;
    IndexArchive(opened, built);
    file = std::move(opened);
    index = std::move(built);
    return true;
  } catch (...) {
    // A half-read archive must not stay in its slot: close it so that the next Initialize
    // tries again.
    opened->Close();
    throw;
  }
}

}  // namespace Core
