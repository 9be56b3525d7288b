// The archive index against archives written by Info-ZIP zip and Python's zipfile, and against
// byte-patched copies of them.
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <set>

#include "platform/assets/asset_bundle_stream.h"
#include "resources/archive/bundle_system.h"
#include "resources/archive/zip_archive.h"
#include "tests/resources/archive/archive_fixtures.h"

namespace Core {
namespace {

using archive_test::Expectations;
using archive_test::Fixture;
using archive_test::InnerMessage;

// Checks how an archive becomes an index that maps a key, the entry name after "assets/", to the
// offset and size of its stored bytes. AppendZipArchive fills a file slot and an index slot
// together, returns false when there is no file to open, and throws on a damaged one with both
// slots left empty. Expected entries and errors come from the JSON in Expectations, so the index
// is measured against other readers. The backward search for the end record, on which the rest of
// the parsing depends, is also tested alone on small buffers.
TEST(ZipIndex, EqualsAnIndependentReaderOnEveryValidArchive) {
  for (const auto& [name, keys] : Expectations()["archives"].items()) {
    SCOPED_TRACE(name);
    std::shared_ptr<ArchiveFile> file;
    std::optional<BundleSystem::ZipIndex> index;
    ASSERT_TRUE(BundleSystem::AppendZipArchive(Fixture(name), file, index));
    ASSERT_TRUE(file && index);
    // Equal counts, together with a successful find for each expected key below, prove that the
    // two key sets are the same.
    EXPECT_EQ(index->size(), keys.size());
    std::vector<std::uint8_t> bytes;
    for (const auto& [key, want] : keys.items()) {
      const auto it = index->find(key);
      ASSERT_NE(it, index->end()) << key;
      EXPECT_EQ(it->second.offset, want[0].get<std::int64_t>()) << key;
      // An assertion, unlike the offset check, because the size decides how much is allocated and
      // read.
      ASSERT_EQ(it->second.size, want[1].get<std::int64_t>()) << key;
      bytes.resize(static_cast<std::size_t>(it->second.size));
      std::int32_t got = 0;
      // ReadAt may return fewer bytes than asked for, so the loop goes on from where it stopped.
      // The check for n > 0 turns an early end into a failure instead of an endless loop.
      while (got < static_cast<std::int32_t>(bytes.size())) {
        const std::int32_t n = file->ReadAt(it->second.offset + got, bytes.data() + got,
                                            static_cast<std::int32_t>(bytes.size()) - got);
        ASSERT_GT(n, 0);
        got += n;
      }
      // Matching the checksum proves that the offset points at the data itself and not at the
      // header before it. An empty entry skips the loop, and crc32 over zero bytes gives 0, the
      // right value for no data.
      EXPECT_EQ(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())), want[2].get<uLong>())
          << key;
    }
  }
}

TEST(ZipIndex, KeepsOnlyStoredAssetsOutsideBin) {
  std::shared_ptr<ArchiveFile> file;
  std::optional<BundleSystem::ZipIndex> index;
  ASSERT_TRUE(BundleSystem::AppendZipArchive(Fixture("py_stored.apk"), file, index));
  std::set<std::string> keys;
  for (const auto& [k, e] : *index) keys.insert(k);
  // Not: the folder entry, the deflated entry, the file outside assets/.
  EXPECT_EQ(keys, (std::set<std::string>{"config/table.bytes", "Upper/Case.bundle"}));

  // The same two slots are used again while they still hold the first archive.
  ASSERT_TRUE(BundleSystem::AppendZipArchive(Fixture("infozip_stored.apk"), file, index));
  EXPECT_EQ(index->count("x"), 1u);  // "assets/x" is longer than "assets/"
  // An entry of zero length is still an entry.
  EXPECT_EQ(index->count("empty.bin"), 1u);
  EXPECT_EQ(index->count("bin/Data/managed.dll"), 0u);
  EXPECT_EQ(index->count("folder/"), 0u);
  EXPECT_EQ(index->count("a.bundle"), 1u);
}

TEST(ZipIndex, EveryCorruptionRaisesItsKeyAndLeavesTheSlotEmpty) {
  // A row holds the fixture name, the expected outer message and the expected inner one.
  for (const auto& c : Expectations()["corrupt"]) {
    const std::string name = c[0];
    SCOPED_TRACE(name);
    // Both slots start out filled, so finding them empty at the end proves that the failed call
    // cleared them.
    std::shared_ptr<ArchiveFile> file = ArchiveFile::Open(Fixture("py_empty.apk"));
    std::optional<BundleSystem::ZipIndex> index = BundleSystem::ZipIndex{};
    // A null outer message marks a patched archive that must still load.
    if (c[1].is_null()) {
      EXPECT_TRUE(BundleSystem::AppendZipArchive(Fixture(name), file, index));
      EXPECT_FALSE(index->empty());
      continue;
    }
    const std::string outer = c[1];
    std::string what;
    std::string inner;
    try {
      BundleSystem::AppendZipArchive(Fixture(name), file, index);
      ADD_FAILURE() << "no error";
    } catch (const DuplicateKey& e) {
      what = "duplicate";
    } catch (const std::exception& e) {
      what = e.what();
      inner = InnerMessage(e);
    }
    EXPECT_EQ(what, outer);
    if (c[2].is_null()) {
      // A null here means that no inner error may be attached.
      EXPECT_EQ(inner, "");
    } else if (c[2] == "end") {
      EXPECT_EQ(inner, EndOfStreamError().what());
    } else if (c[2] == "seek") {
      // Only a fragment is compared, so the rest of the seek error's wording is free to differ.
      EXPECT_NE(inner.find("before the beginning"), std::string::npos) << inner;
    } else {
      EXPECT_EQ(inner, c[2].get<std::string>());
    }
    EXPECT_FALSE(file);
    EXPECT_FALSE(index);
  }
}

TEST(ZipIndex, MissingFileOrFolderGivesFalse) {
  std::shared_ptr<ArchiveFile> file;
  std::optional<BundleSystem::ZipIndex> index;
  EXPECT_FALSE(BundleSystem::AppendZipArchive(Fixture("nope.apk"), file, index));
  // A folder opens as nothing, just like a missing file or an empty path.
  EXPECT_FALSE(BundleSystem::AppendZipArchive(archive_test::FixtureDir(), file, index));
  EXPECT_FALSE(BundleSystem::AppendZipArchive("", file, index));
  EXPECT_FALSE(file);
  EXPECT_FALSE(index);
}

TEST(ZipIndex, UnseekableFileIsRefused) {
  const std::string dir = archive_test::ScratchDir("fifo");
  const std::string fifo = dir + "/pipe.apk";
  // Nothing ever opens this pipe for writing, and an ordinary blocking open for reading would wait
  // for a writer, so the test ends only if the archive is opened without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::shared_ptr<ArchiveFile> file;
  std::optional<BundleSystem::ZipIndex> index;
  try {
    BundleSystem::AppendZipArchive(fifo, file, index);
    ADD_FAILURE() << "no error";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "!fs.CanSeek");
  }
  // The refusal comes after the open, and the file must not stay in the slot.
  EXPECT_FALSE(file);
  archive_test::RemoveDir(dir);
}

// The scan keeps its accumulator across 32-byte windows: a signature that straddles two windows,
// or lies in the short first window, is still found.
TEST(ZipIndex, BackwardScanFindsSignaturesAcrossWindows) {
  // The lengths lie around one and two windows. With 33 bytes and windows counted from the end,
  // byte 0 is alone in the short one, so a signature at 0 crosses the boundary.
  for (int length : {4, 31, 32, 33, 64, 100}) {
    for (int at = 0; at + 4 <= length; ++at) {
      // The filler byte does not occur in the signature, so there is one match at most.
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0xAB);
      // The signature 0x06054B50 lies lowest byte first: 50 4B 05 06.
      bytes[at] = 0x50;
      bytes[at + 1] = 0x4B;
      bytes[at + 2] = 0x05;
      bytes[at + 3] = 0x06;
      platform::MemoryReadStream s(bytes);
      // The scan runs backwards from the current position, so it has to start at the end.
      s.Seek(0, platform::SeekOrigin::End);
      ASSERT_TRUE(ZipArchive::SeekEndOfSignature(s, 0x06054B50)) << length << " " << at;
      // On success the stream stands on the first byte of the signature, ready for the record to
      // be read from there.
      EXPECT_EQ(s.Position(), at) << length;
    }
    // Filled with one of the signature's own bytes, so a partial match must not pass for a full
    // one.
    std::vector<std::uint8_t> none(static_cast<std::size_t>(length), 0x50);
    platform::MemoryReadStream s(none);
    s.Seek(0, platform::SeekOrigin::End);
    EXPECT_FALSE(ZipArchive::SeekEndOfSignature(s, 0x06054B50));
  }
}

}  // namespace
}  // namespace Core
