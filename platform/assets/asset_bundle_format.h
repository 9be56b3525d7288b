// The headless engine's asset-bundle file ("HBNDL", version 1, little-endian).
//
//   offset 0   5 bytes  signature "HBNDL"
//          5   1 byte   version (1)
//          6   2 bytes  reserved (0)
//          8   4 bytes  asset count N
//         12   4 bytes  table length T; the table runs from 16 to 16 + T
//   table: N records of  kind (u8), name length (u16), name (UTF-8), offset (u64), length (u64)
//   payloads: anywhere after the table; offsets are absolute.
//
// Names are unique per kind, compared ignoring ASCII case (lookups ignore case too), and kept as
// written. Payload layouts by kind: see AssetKind.
//
// Thread-safety: everything here is pure over its arguments; ReadBundleTable reads the stream it
// is given and touches nothing else. Failure: every function that takes outside bytes answers an
// error text (never throws for bad content, never reads outside what it was given, never
// allocates from a count it has not checked against the stream's length).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_bundle_stream.h"

namespace platform {

inline constexpr std::array<std::uint8_t, 5> kBundleSignature = {'H', 'B', 'N', 'D', 'L'};
inline constexpr std::uint8_t kBundleVersion = 1;
inline constexpr std::size_t kBundleHeaderSize = 16;
// kind + name length + offset + length, without the name.
inline constexpr std::size_t kBundleRecordFixedSize = 1 + 2 + 8 + 8;

enum class AssetKind : std::uint8_t {
  Text = 1,            // raw bytes
  Texture = 2,         // u16 width, u16 height, u8 format (0 Alpha8, 1 RGBA32), then the pixels
  Sprite = 3,          // JSON {"texture": name, "rect": [x, y, w, h], "pivot": [x, y]}
  ObjectTemplate = 4,  // JSON node {"name", "active", "layer", "tag", "components", "children"}
  Scene = 5,           // JSON {"roots": [nodes], "sky": material name or null}
  AudioClip = 6,       // u32 frequency, u16 channels, u32 frames, then optionally PCM16 samples
  Shader = 7,          // JSON {"name", "supported"}
  Material = 8,        // JSON {"shader": name, "properties": {...}}
  Data = 9,            // JSON {"type": type name, "fields": {...}}
  Manifest = 10,       // JSON {"bundles": {"<physical name>": [direct dependencies]}}
};

inline constexpr std::uint8_t kTextureFormatAlpha8 = 0;
inline constexpr std::uint8_t kTextureFormatRGBA32 = 1;
inline constexpr std::size_t kTextureHeaderSize = 5;
inline constexpr std::size_t kAudioClipHeaderSize = 10;

bool IsKnownAssetKind(std::uint8_t kind);
// "Text", "Texture", ... ; "Unknown" for anything else.
const char* AssetKindName(AssetKind kind);
// The inverse, ignoring ASCII case; nullopt for an unknown name.
std::optional<AssetKind> AssetKindFromName(std::string_view name);

struct BundleEntry {
  AssetKind kind;
  std::string name;
  std::uint64_t offset;
  std::uint64_t length;
};

struct BundleTable {
  std::int64_t streamLength = 0;
  std::vector<BundleEntry> entries;  // in file order
};

// True when `bytes` begins with the signature.
bool HasBundleSignature(const std::uint8_t* bytes, std::size_t size);


// Reads and checks the header and the table from position 0. The first read asks for the whole
// 16-byte header at once. On success fills `table` and answers an empty text; otherwise answers
// why the bundle is bad (and `table` is unspecified). A stream that raises gives its message.
std::string ReadBundleTable(Stream& stream, BundleTable& table);

// Checks a payload's size against its kind's fixed layout (textures, audio clips).
// Empty text when it is well formed.
std::string CheckBinaryPayload(AssetKind kind, const std::uint8_t* data, std::size_t size);

// Little-endian field readers over a checked range.
inline std::uint16_t ReadU16LE(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadU32LE(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t ReadU64LE(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(ReadU32LE(p)) |
         (static_cast<std::uint64_t>(ReadU32LE(p + 4)) << 32);
}

}  // namespace platform
