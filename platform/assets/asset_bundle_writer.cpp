/*
 * Builds a bundle in memory in the layout that ReadBundleTable reads. The typed methods encode
 * their arguments into payload bytes and pass them to Add, which validates and appends to items_.
 * Build then lays out the header, table and payloads from items_ without changing it, so it can be
 * called again after more additions. Entries keep the order in which they were added.
 */
#include "platform/assets/asset_bundle_writer.h"

#include "platform/base/text.h"
#include <limits>
#include <stdexcept>

namespace platform {

namespace {

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Emits the lowest byte first, matching ReadU32LE: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// Every check runs before the append, so a refused asset leaves items_ as it was.
void AssetBundleWriter::Add(AssetKind kind, std::string name, std::vector<std::uint8_t> payload) {
  if (!IsKnownAssetKind(static_cast<std::uint8_t>(kind))) {
    throw std::invalid_argument("unknown asset kind");
  }
  if (name.empty()) throw std::invalid_argument("asset name is empty");
  // The name length is stored in 16 bits, so 65535 bytes is the limit; a longer name would be cut
  // by the cast in Build.
  if (name.size() > std::numeric_limits<std::uint16_t>::max()) {
    throw std::invalid_argument("asset name is too long: " + name.substr(0, 64));
  }
  // Applies the reader's uniqueness rule, per kind and ignoring ASCII case. The scan is linear, so
  // adding many assets costs quadratic time.
  for (const Item& it : items_) {
    if (it.kind == kind && text::EqualsIgnoreCase(it.name, name)) {
      throw std::invalid_argument(std::string("duplicate ") + AssetKindName(kind) + " '" + name +
                                  "'");
    }
  }
  const std::string bad = CheckBinaryPayload(kind, payload.data(), payload.size());
  if (!bad.empty()) throw std::invalid_argument(name + ": " + bad);
  items_.push_back(Item{kind, std::move(name), std::move(payload)});
}

void AssetBundleWriter::AddText(std::string name, std::string_view bytes) {
  Add(AssetKind::Text, std::move(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void AssetBundleWriter::AddJson(AssetKind kind, std::string name,
                                const nlohmann::json& document) {
  // Compact output without indentation. dump raises the JSON library's own exception, not
  // std::invalid_argument, when a string is not valid UTF-8.
  const std::string text = document.dump();
  Add(kind, std::move(name), std::vector<std::uint8_t>(text.begin(), text.end()));
}

void AssetBundleWriter::AddTexture(std::string name, std::uint16_t width, std::uint16_t height,
                                   std::uint8_t format, const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> payload;
  payload.reserve(kTextureHeaderSize + pixels.size());
  PutU16(payload, width);
  PutU16(payload, height);
  payload.push_back(format);
  payload.insert(payload.end(), pixels.begin(), pixels.end());
  // The pixel count is not compared with width, height and format until Add runs
  // CheckBinaryPayload, which raises on a mismatch.
  Add(AssetKind::Texture, std::move(name), std::move(payload));
}

void AssetBundleWriter::AddAudioClip(std::string name, std::uint32_t frequency,
                                     std::uint16_t channels, std::uint32_t frames,
                                     const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> payload;
  payload.reserve(kAudioClipHeaderSize + samples.size() * 2);
  PutU32(payload, frequency);
  PutU16(payload, channels);
  PutU32(payload, frames);
  // The cast keeps the two's complement bits, so -2 is written as FE FF. With no samples the
  // payload is the 10-byte header alone, which Add accepts for any frame count.
  for (std::int16_t s : samples) PutU16(payload, static_cast<std::uint16_t>(s));
  Add(AssetKind::AudioClip, std::move(name), std::move(payload));
}

std::vector<std::uint8_t> AssetBundleWriter::Build() const {
  // Summed in 64 bits so that the limit test below sees the true total before it is narrowed.
  std::uint64_t tableLength = 0;
  for (const Item& it : items_) tableLength += kBundleRecordFixedSize + it.name.size();
  if (tableLength > std::numeric_limits<std::uint32_t>::max() ||
      items_.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::invalid_argument("asset table too large");
  }
  std::vector<std::uint8_t> out(kBundleSignature.begin(), kBundleSignature.end());
  out.push_back(kBundleVersion);
  PutU16(out, 0);
  PutU32(out, static_cast<std::uint32_t>(items_.size()));
  PutU32(out, static_cast<std::uint32_t>(tableLength));
  // Payloads start right after the table. For names "a" and "bc" with payloads of 3 and 5 bytes,
  // the table is 20 + 21 = 41 bytes, so the offsets are 16 + 41 = 57 and 60, and the file ends at
  // 65.
  std::uint64_t offset = kBundleHeaderSize + tableLength;
  for (const Item& it : items_) {
    out.push_back(static_cast<std::uint8_t>(it.kind));
    PutU16(out, static_cast<std::uint16_t>(it.name.size()));
    out.insert(out.end(), it.name.begin(), it.name.end());
    PutU64(out, offset);
    PutU64(out, it.payload.size());
    offset += it.payload.size();
  }
  // Must walk items_ in the same order as the table loop, with nothing written in between, or the
  // recorded offsets would point at the wrong bytes.
  for (const Item& it : items_) out.insert(out.end(), it.payload.begin(), it.payload.end());
  return out;
}

}  // namespace platform
