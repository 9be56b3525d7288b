// Builds asset-bundle files in the headless engine's format (see asset_bundle_format.h). Used by
// the pack tool and by tests, which build their bundles instead of keeping binaries.
//
// Thread-safety: a writer is one thread's value. Failure: Add* raise std::invalid_argument for an
// empty name, a name longer than 65,535 bytes, a duplicate (kind, name) ignoring ASCII case, or a
// payload that does not fit its kind's layout; the writer is unchanged then.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/asset_bundle_format.h"

namespace platform {

class AssetBundleWriter {
 public:
  void Add(AssetKind kind, std::string name, std::vector<std::uint8_t> payload);
  void AddText(std::string name, std::string_view bytes);
  void AddJson(AssetKind kind, std::string name, const nlohmann::json& document);
  // `format` is kTextureFormatAlpha8 or kTextureFormatRGBA32; `pixels` holds w x h x (1 or 4).
  void AddTexture(std::string name, std::uint16_t width, std::uint16_t height,
                  std::uint8_t format, const std::vector<std::uint8_t>& pixels);
  // `samples` is empty (a clip without data) or frames x channels interleaved values.
  void AddAudioClip(std::string name, std::uint32_t frequency, std::uint16_t channels,
                    std::uint32_t frames, const std::vector<std::int16_t>& samples = {});

  std::size_t size() const { return items_.size(); }

  // Header, table, then the payloads in the order added.
  std::vector<std::uint8_t> Build() const;

 private:
  struct Item {
    AssetKind kind;
    std::string name;
    std::vector<std::uint8_t> payload;
  };
  std::vector<Item> items_;
};

}  // namespace platform
