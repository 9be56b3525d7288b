// The bundle format: round trip, every corruption and truncation refused, duplicates, layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "platform/assets/asset_bundle_format.h"
#include "platform/assets/asset_bundle_writer.h"

namespace platform {
namespace {

// A valid bundle of two records that the tests then damage. The text comes first, so its record
// starts right after the header. The texture is 2x1 at 4 bytes a pixel, hence 8 bytes.
std::vector<std::uint8_t> GoodBundle() {
  AssetBundleWriter w;
  w.AddText("Config/Tips", "hello");
  w.AddTexture("icon", 2, 1, kTextureFormatRGBA32, std::vector<std::uint8_t>(8, 7));
  return w.Build();
}

// Returns the reader's error text; an empty string means the table was accepted. The table is
// handed out even after an error, so look at the text first.
std::string Check(const std::vector<std::uint8_t>& bytes, BundleTable* out = nullptr) {
  MemoryReadStream s(bytes);
  BundleTable table;
  std::string err = ReadBundleTable(s, table);
  if (out) *out = table;
  return err;
}

// Offset of the first table record's fields.
constexpr std::size_t kRec0 = kBundleHeaderSize;

// Writes the value with its lowest byte first, as the format stores numbers: 0x7fffffff becomes ff
// ff ff 7f. There is no bounds check, so all four bytes must lie inside the vector.
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(BundleFormat, WriterOutputReadsBack) {
  BundleTable table;
  const auto bytes = GoodBundle();
  ASSERT_EQ(Check(bytes, &table), "");
  ASSERT_EQ(table.entries.size(), 2u);
  EXPECT_EQ(table.entries[0].kind, AssetKind::Text);
  EXPECT_EQ(table.entries[0].name, "Config/Tips");
  EXPECT_EQ(table.entries[0].length, 5u);
  // Offsets count from the start of the bundle, not from the end of the table, so they index the
  // bytes directly.
  EXPECT_EQ(std::memcmp(&bytes[table.entries[0].offset], "hello", 5), 0);
  EXPECT_EQ(table.entries[1].kind, AssetKind::Texture);
  EXPECT_EQ(table.entries[1].length, kTextureHeaderSize + 8);
}

TEST(BundleFormat, EveryCorruptionIsAnErrorNotACrash) {
  // The first record (text "Config/Tips", 11-byte name) has its offset at 16 + 3 + 11.
  const std::size_t off0 = kRec0 + 3 + 11;
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> corrupt;
    const char* error;
  };
  // The edits follow the layout: the record count is at byte 8 and the table size at byte 12. A
  // record is one byte of kind, two of name length, the name, then a 64-bit offset and a 64-bit
  // length, so the length lies at off0 + 8.
  const Case cases[] = {
      {"short file", [](auto& b) { b.resize(10); }, "shorter than the bundle header"},
      {"signature", [](auto& b) { b[0] = 'X'; }, "bad signature"},
      {"version", [](auto& b) { b[5] = 2; }, "unsupported bundle version 2"},
      {"table past end", [](auto& b) { PutU32(b, 12, 0x7fffffff); }, "runs past the end"},
      {"count too large", [](auto& b) { PutU32(b, 8, 1000); }, "does not fit the table"},
      {"count too small", [](auto& b) { PutU32(b, 8, 1); }, "does not match its records"},
      {"unknown kind", [](auto& b) { b[kRec0] = 42; }, "unknown kind 42"},
      {"zero kind", [](auto& b) { b[kRec0] = 0; }, "unknown kind 0"},
      {"empty name", [](auto& b) { b[kRec0 + 1] = 0; b[kRec0 + 2] = 0; }, "empty name"},
      {"name runs out", [](auto& b) { b[kRec0 + 1] = 0xff; b[kRec0 + 2] = 0xff; }, "truncated"},
      {"payload past end", [off0](auto& b) { PutU64(b, off0 + 8, 1u << 20); },
       "runs past the end"},
      {"offset overflow",
       [off0](auto& b) {
         // The sum of offset and length wraps around: 2^64 - 2 plus 4 is 2, which a plain
         // comparison with the file size would accept.
         PutU64(b, off0, std::numeric_limits<std::uint64_t>::max() - 1);
         PutU64(b, off0 + 8, 4);
       },
       "runs past the end"},
      {"length overflow",
       [off0](auto& b) { PutU64(b, off0 + 8, std::numeric_limits<std::uint64_t>::max()); },
       "runs past the end"},
      {"payload in table", [off0](auto& b) { PutU64(b, off0, 3); }, "overlaps the header"},
  };
  for (const Case& c : cases) {
    // Each case damages a new copy, so no case sees the damage of another.
    auto bytes = GoodBundle();
    c.corrupt(bytes);
    const std::string err = Check(bytes);
    EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
  }
}

TEST(BundleFormat, DuplicateNamesIgnoringCaseAreRefused) {
  AssetBundleWriter w;
  w.AddText("Panel", "a");
  w.AddTexture("panel", 1, 1, kTextureFormatAlpha8, {1});  // another kind: allowed
  EXPECT_THROW(w.AddText("PANEL", "b"), std::invalid_argument);
  // The refused call left nothing behind in the writer: the bundle built afterwards is still
  // valid.
  auto bytes = w.Build();
  ASSERT_EQ(Check(bytes), "");
  // Hand-make a duplicate: turn the texture record into a second text record.
  bytes[kRec0 + 3 + 5 + 16] = static_cast<std::uint8_t>(AssetKind::Text);
  // The first record takes 3 + 5 + 16 = 24 bytes, so the byte changed above is the kind of the
  // second. The writer refuses duplicates itself, so only edited bytes can show that the reader
  // does too.
  EXPECT_NE(Check(bytes).find("duplicate Text 'panel'"), std::string::npos);
}

TEST(BundleFormat, EveryTruncationFails) {
  const auto good = GoodBundle();
  // The cuts run from the empty file to one that lacks just its last byte. That last cut hits only
  // the final payload, so lengths must be checked against the real size.
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_NE(Check(cut), "") << "cut at " << n;
  }
}

TEST(BundleFormat, BinaryPayloadLayouts) {
  struct Case {
    AssetKind kind;
    std::vector<std::uint8_t> bytes;
    bool ok;
  };
  // A texture is a 16-bit width and height, a format byte and the pixels. A clip is a 32-bit
  // frequency (0xac44 is 44100), 16-bit channels, a 32-bit sample count and 16-bit samples. The
  // huge case asks for 65535 * 4294967295 samples, which does not fit 32 bits.
  const Case cases[] = {
      {AssetKind::Texture, {1, 0, 1, 0, 0, 9}, true},         // 1x1 Alpha8
      {AssetKind::Texture, {1, 0, 1, 0, 1, 9}, false},        // RGBA32 needs 4 bytes
      {AssetKind::Texture, {1, 0, 1, 0, 7, 9}, false},        // unknown format
      {AssetKind::Texture, {0, 0, 1, 0, 0}, false},           // no pixels
      {AssetKind::Texture, {1, 0}, false},                    // truncated header
      {AssetKind::AudioClip, {0x44, 0xac, 0, 0, 1, 0, 2, 0, 0, 0}, true},  // no samples
      {AssetKind::AudioClip, {0x44, 0xac, 0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 2, 0}, true},
      {AssetKind::AudioClip, {0x44, 0xac, 0, 0, 1, 0, 2, 0, 0, 0, 1, 0}, false},
      {AssetKind::AudioClip, {0x44, 0xac, 0, 0, 0, 0, 2, 0, 0, 0}, false},  // no channels
      {AssetKind::AudioClip, {0, 0, 0, 0, 1, 0, 2, 0, 0, 0}, false},        // frequency 0
      {AssetKind::AudioClip, {0x44, 0xac, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1, 0},
       false},  // huge counts do not overflow
  };
  for (const Case& c : cases) {
    // An empty text means accepted. Only acceptance is compared, not the wording of the error.
    EXPECT_EQ(CheckBinaryPayload(c.kind, c.bytes.data(), c.bytes.size()).empty(), c.ok)
        << AssetKindName(c.kind) << " of " << c.bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace platform
