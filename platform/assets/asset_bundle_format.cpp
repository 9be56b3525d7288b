/*
 * Parses and checks a bundle's header and asset table, and maps asset kinds to and from their
 * names. ReadBundleTable is an exception guard around ReadTableUnchecked, which works strictly
 * forward: the header, size checks on its counts, one read of the whole table, then a walk over
 * the records in memory. Lengths are tested before they are used to allocate or index, so the
 * order of the checks matters. Payload bytes are not read here; CheckBinaryPayload judges a
 * payload its caller already holds.
 */
#include "platform/assets/asset_bundle_format.h"

#include "platform/base/text.h"
#include <cstring>
#include <exception>
#include <set>
#include <utility>

namespace platform {

// The bounds are the first and last values of AssetKind. A new kind must extend this range, the
// loop in AssetKindFromName and the switch in AssetKindName together.
bool IsKnownAssetKind(std::uint8_t kind) { return kind >= 1 && kind <= 10; }

const char* AssetKindName(AssetKind kind) {
  switch (kind) {
    case AssetKind::Text: return "Text";
    case AssetKind::Texture: return "Texture";
    case AssetKind::Sprite: return "Sprite";
    case AssetKind::ObjectTemplate: return "ObjectTemplate";
    case AssetKind::Scene: return "Scene";
    case AssetKind::AudioClip: return "AudioClip";
    case AssetKind::Shader: return "Shader";
    case AssetKind::Material: return "Material";
    case AssetKind::Data: return "Data";
    case AssetKind::Manifest: return "Manifest";
  }
  return "Unknown";
}

// Tries each kind's AssetKindName in turn, so the spellings live in one place. "Unknown" finds no
// match, because values 1 to 10 all have names of their own.
std::optional<AssetKind> AssetKindFromName(std::string_view name) {
  for (std::uint8_t k = 1; k <= 10; ++k) {
    const auto kind = static_cast<AssetKind>(k);
    if (text::EqualsIgnoreCase(name, AssetKindName(kind))) return kind;
  }
  return std::nullopt;
}

// The size test comes first so that memcmp never reads past a short buffer.
bool HasBundleSignature(const std::uint8_t* bytes, std::size_t size) {
  return size >= kBundleSignature.size() &&
         std::memcmp(bytes, kBundleSignature.data(), kBundleSignature.size()) == 0;
}

namespace {

std::string ReadTableUnchecked(Stream& stream, BundleTable& table) {
  const std::int64_t length = stream.Length();
  table.streamLength = length;
  table.entries.clear();
  if (length < static_cast<std::int64_t>(kBundleHeaderSize)) {
    return "file is shorter than the bundle header";
  }
  stream.Seek(0, SeekOrigin::Begin);
  std::uint8_t header[kBundleHeaderSize];
  std::span<std::uint8_t> headerSpan(header, sizeof header);
  // One read of the whole header first: a scrambled-bundle stream decides from its first read
  // whether the file is plain.
  std::int32_t got = stream.Read(headerSpan, 0, static_cast<std::int32_t>(sizeof header));
  // A short first read may still be followed by more bytes, so the rest is collected here. A first
  // read of 0 means the end and falls through to the error below.
  if (got > 0 && got < static_cast<std::int32_t>(sizeof header)) {
    got += stream.ReadFully(headerSpan, got, static_cast<std::int32_t>(sizeof header) - got);
  }
  if (got != static_cast<std::int32_t>(sizeof header)) return "cannot read the bundle header";
  if (!HasBundleSignature(header, sizeof header)) return "not an asset bundle (bad signature)";
  if (header[5] != kBundleVersion) {
    return "unsupported bundle version " + std::to_string(header[5]);
  }
  const std::uint32_t count = ReadU32LE(header + 8);
  const std::uint32_t tableLength = ReadU32LE(header + 12);
  // Widened to 64 bits so that a table length near the 32-bit maximum cannot wrap and pass the
  // next check.
  const std::uint64_t payloadStart = kBundleHeaderSize + static_cast<std::uint64_t>(tableLength);
  if (payloadStart > static_cast<std::uint64_t>(length)) return "asset table runs past the end";
  // A record takes at least 20 bytes, 19 fixed and one of name. A table of 100 bytes can thus hold
  // 5 records, and a count of 6 (120 bytes) is refused before reserve sees it.
  if (static_cast<std::uint64_t>(count) * (kBundleRecordFixedSize + 1) > tableLength) {
    return "asset count does not fit the table";
  }
  std::vector<std::uint8_t> raw(tableLength);
  if (tableLength > 0) {
    if (stream.ReadFully(raw, 0, static_cast<std::int32_t>(tableLength)) !=
        static_cast<std::int32_t>(tableLength)) {
      return "cannot read the asset table";
    }
  }

  table.entries.reserve(count);
  // Keyed by kind and lower-case name: a Texture and a Sprite may share a name, but Textures
  // "Icon" and "icon" collide.
  std::set<std::pair<std::uint8_t, std::string>> seen;
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string where = "asset record " + std::to_string(i) + ": ";
    // `at` never passes raw.size(), because each advance follows a check of the bytes left, so
    // this subtraction cannot wrap.
    if (raw.size() - at < 3) return where + "truncated";
    const std::uint8_t kind = raw[at];
    const std::uint16_t nameLength = ReadU16LE(&raw[at + 1]);
    at += 3;
    if (!IsKnownAssetKind(kind)) return where + "unknown kind " + std::to_string(kind);
    if (nameLength == 0) return where + "empty name";
    // The 16 covers the offset and size fields behind the name, so both reads below stay inside
    // the table.
    if (raw.size() - at < static_cast<std::size_t>(nameLength) + 16) return where + "truncated";
    std::string name(reinterpret_cast<const char*>(&raw[at]), nameLength);
    at += nameLength;
    const std::uint64_t offset = ReadU64LE(&raw[at]);
    const std::uint64_t size = ReadU64LE(&raw[at + 8]);
    at += 16;
    if (offset < payloadStart) return where + "payload overlaps the header or table";
    // Compares with the room left instead of adding, since offset + size could wrap: with length
    // 100, offset 90 and size 2^64 - 1 the sum would come to 89, while the room left is 10. An
    // empty payload exactly at the end is accepted.
    if (offset > static_cast<std::uint64_t>(length) ||
        size > static_cast<std::uint64_t>(length) - offset) {
      return where + "payload runs past the end";
    }
    if (!seen.emplace(kind, text::ToLower(name)).second) {
      return where + "duplicate " + AssetKindName(static_cast<AssetKind>(kind)) + " '" + name +
             "'";
    }
    table.entries.push_back(BundleEntry{static_cast<AssetKind>(kind), std::move(name), offset,
                                        size});
  }
  // Leftover bytes after the last record mean the count and the table length disagree.
  if (at != raw.size()) return "asset table length does not match its records";
  return {};
}

}  // namespace

std::string ReadBundleTable(Stream& stream, BundleTable& table) {
  try {
    return ReadTableUnchecked(stream, table);
  } catch (const std::exception& e) {
    // Errors raised by the stream, and failed allocations, become text here, so callers have one
    // failure path.
    return std::string("stream error: ") + e.what();
  } catch (...) {
    return "stream error";
  }
}

std::string CheckBinaryPayload(AssetKind kind, const std::uint8_t* data, std::size_t size) {
  switch (kind) {
    case AssetKind::Texture: {
      // Must precede the field reads and the subtraction below. It also lets an empty payload come
      // with a null pointer.
      if (size < kTextureHeaderSize) return "texture header truncated";
      const std::uint64_t w = ReadU16LE(data), h = ReadU16LE(data + 2);
      const std::uint8_t format = data[4];
      std::uint64_t bpp = 0;
      if (format == kTextureFormatAlpha8) bpp = 1;
      else if (format == kTextureFormatRGBA32) bpp = 4;
      else return "unknown texture format " + std::to_string(format);
      if (w == 0 || h == 0) return "texture has no pixels";
      // The size must match exactly. A 4 x 2 RGBA32 texture needs 4 * 2 * 4 = 32 bytes after its
      // 5-byte header, 37 in all; the 64-bit operands keep the product from overflowing.
      if (size - kTextureHeaderSize != w * h * bpp) return "texture pixel data has the wrong size";
      return {};
    }
    case AssetKind::AudioClip: {
      if (size < kAudioClipHeaderSize) return "audio clip header truncated";
      const std::uint32_t frequency = ReadU32LE(data);
      const std::uint16_t channels = ReadU16LE(data + 4);
      const std::uint64_t frames = ReadU32LE(data + 6);
      if (frequency == 0) return "audio clip frequency is 0";
      if (channels == 0) return "audio clip has no channels";
      const std::uint64_t pcm = size - kAudioClipHeaderSize;
      // A clip with no samples passes whatever its frame count says. Otherwise each sample is 2
      // bytes: 100 stereo frames need 100 * 2 * 2 = 400 bytes.
      if (pcm != 0 && pcm != frames * channels * 2) {
        return "audio clip sample data has the wrong size";
      }
      return {};
    }
    // Text and the JSON kinds have no fixed layout, so they pass here without their content being
    // looked at.
    default:
      return {};
  }
}

}  // namespace platform
