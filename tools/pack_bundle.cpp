// pack_bundle: writes an asset bundle in the headless engine's format from a JSON description,
// and can scramble the result the way the bundle streams expect.
//
//   pack_bundle [--scramble [--table TABLE_FILE]] DESCRIPTION.json OUT_FILE
//
// The description:
//   {"assets": [
//     {"kind": "Text", "name": "Config/LauncherTipConfig", "file": "tips.txt"},
//     {"kind": "Text", "name": "inline", "text": "bytes as UTF-8"},
//     {"kind": "Texture", "name": "atlas", "width": 4, "height": 4, "format": "RGBA32",
//      "file": "pixels.raw"}                   (or "fill": [r, g, b, a] / [alpha])
//     {"kind": "AudioClip", "name": "click", "frequency": 22050, "channels": 1, "frames": 4,
//      "samples": [1, -2, 3, -4]}              (or "file": little-endian PCM16, or neither)
//     {"kind": "Sprite" | "ObjectTemplate" | "Scene" | "Shader" | "Material" | "Data" |
//      "Manifest", "name": "...", "file": "doc.json"}   (bytes kept as they are)
//                                               (or "json": {...}, written compactly)
//   ]}
// Relative file names are taken from the description's folder. Kinds ignore ASCII case.
//
// Scrambling XORs the first 2020 bytes of the file with the project's scrambler
// (Core::CustomEncryption): the byte at position q with entry (q + file length) mod 256 of the
// 256-byte table. The table is a deployment setting: TABLE_FILE when given, else the scrambler's
// stand-in table (the one the bundle streams use until a deployment installs its own). It is
// never printed. A table with a zero entry is refused: with one, a scrambled file could still
// begin with the bundle signature.
//
// Exit status: 0 written, 1 bad description or input, 2 bad command line.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/custom_encryption.h"
#include "platform/assets/asset_bundle_format.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/base/text.h"

namespace {

namespace fs = std::filesystem;
using platform::AssetKind;

constexpr std::size_t kScrambledPrefix = 2020;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void InstallTable(const fs::path& path) {
  const auto bytes = ReadFile(path);
  if (bytes.size() != 256) throw std::runtime_error("the table file must hold exactly 256 bytes");
  Core::CustomEncryption::Table table{};
  std::copy(bytes.begin(), bytes.end(), table.begin());
  Core::CustomEncryption::SetTable(table);
}

void Scramble(std::vector<std::uint8_t>& file) {
  for (std::uint8_t v : Core::CustomEncryption::funnyShifts()) {
    if (v == 0) throw std::runtime_error("the table has a zero entry");
  }
  const std::size_t n = std::min<std::size_t>(file.size(), kScrambledPrefix);
  // keyOffset: position 0 plus the file length, as the bundle streams descramble.
  Core::CustomEncryption::Shift(file.data(), n, static_cast<std::int64_t>(file.size()));
}

template <class T>
T Field(const nlohmann::json& a, const char* key, T lo, T hi) {
  auto it = a.find(key);
  if (it == a.end() || !it->is_number_integer()) {
    throw std::runtime_error(std::string("'") + key + "' must be an integer");
  }
  const auto v = it->get<std::int64_t>();
  if (v < static_cast<std::int64_t>(lo) || v > static_cast<std::int64_t>(hi)) {
    throw std::runtime_error(std::string("'") + key + "' is out of range");
  }
  return static_cast<T>(v);
}

std::vector<std::uint8_t> Bytes(const nlohmann::json& a, const fs::path& base) {
  if (auto f = a.find("file"); f != a.end()) {
    if (!f->is_string()) throw std::runtime_error("'file' must be a file name");
    return ReadFile(base / f->get<std::string>());
  }
  return {};
}

void AddAsset(platform::AssetBundleWriter& w, const nlohmann::json& a, const fs::path& base) {
  if (!a.is_object()) throw std::runtime_error("an asset must be an object");
  const auto kindText = a.value("kind", std::string());
  const auto kind = platform::AssetKindFromName(kindText);
  if (!kind) throw std::runtime_error("unknown kind '" + kindText + "'");
  auto nameIt = a.find("name");
  if (nameIt == a.end() || !nameIt->is_string()) throw std::runtime_error("an asset needs a name");
  const std::string name = nameIt->get<std::string>();

  switch (*kind) {
    case AssetKind::Text: {
      if (auto t = a.find("text"); t != a.end()) {
        if (!t->is_string()) throw std::runtime_error(name + ": 'text' must be text");
        w.AddText(name, t->get<std::string>());
      } else {
        auto bytes = Bytes(a, base);
        w.Add(AssetKind::Text, name, std::move(bytes));
      }
      return;
    }
    case AssetKind::Texture: {
      const auto width = Field<std::uint16_t>(a, "width", 1, 65535);
      const auto height = Field<std::uint16_t>(a, "height", 1, 65535);
      const auto formatText = a.value("format", std::string("RGBA32"));
      std::uint8_t format;
      std::size_t bpp;
      if (text::EqualsIgnoreCase(formatText, "RGBA32")) {
        format = platform::kTextureFormatRGBA32;
        bpp = 4;
      } else if (text::EqualsIgnoreCase(formatText, "Alpha8")) {
        format = platform::kTextureFormatAlpha8;
        bpp = 1;
      } else {
        throw std::runtime_error(name + ": unknown texture format '" + formatText + "'");
      }
      std::vector<std::uint8_t> pixels;
      if (auto fill = a.find("fill"); fill != a.end()) {
        if (!fill->is_array() || fill->size() != bpp) {
          throw std::runtime_error(name + ": 'fill' must hold one value per channel");
        }
        std::vector<std::uint8_t> px;
        for (const auto& v : *fill) {
          if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > 255) {
            throw std::runtime_error(name + ": 'fill' values are bytes");
          }
          px.push_back(static_cast<std::uint8_t>(v.get<int>()));
        }
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
          pixels.insert(pixels.end(), px.begin(), px.end());
        }
      } else {
        pixels = Bytes(a, base);
      }
      w.AddTexture(name, width, height, format, pixels);
      return;
    }
    case AssetKind::AudioClip: {
      const auto frequency = Field<std::uint32_t>(a, "frequency", 1, 0x7fffffff);
      const auto channels = Field<std::uint16_t>(a, "channels", 1, 65535);
      const auto frames = Field<std::uint32_t>(a, "frames", 0, 0x7fffffff);
      std::vector<std::int16_t> samples;
      if (auto s = a.find("samples"); s != a.end()) {
        if (!s->is_array()) throw std::runtime_error(name + ": 'samples' must be a list");
        for (const auto& v : *s) {
          if (!v.is_number_integer() || v.get<int>() < -32768 || v.get<int>() > 32767) {
            throw std::runtime_error(name + ": samples are 16-bit values");
          }
          samples.push_back(static_cast<std::int16_t>(v.get<int>()));
        }
      } else {
        const auto raw = Bytes(a, base);
        if (raw.size() % 2 != 0) throw std::runtime_error(name + ": PCM16 file of odd length");
        for (std::size_t i = 0; i < raw.size(); i += 2) {
          samples.push_back(static_cast<std::int16_t>(raw[i] | (raw[i + 1] << 8)));
        }
      }
      w.AddAudioClip(name, frequency, channels, frames, samples);
      return;
    }
    default: {
      if (auto j = a.find("json"); j != a.end()) {
        w.AddJson(*kind, name, *j);
      } else {
        auto bytes = Bytes(a, base);
        // Checked here so a typo fails the build of the content, not the game at run time.
        if (nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false).is_discarded()) {
          throw std::runtime_error(name + ": the file is not valid JSON");
        }
        w.Add(*kind, name, std::move(bytes));
      }
      return;
    }
  }
}

int Usage() {
  std::cerr << "usage: pack_bundle [--scramble [--table TABLE_FILE]] DESCRIPTION.json OUT_FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool scramble = false;
  std::string tablePath;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--scramble") {
      scramble = true;
    } else if (arg == "--table") {
      if (++i >= argc) return Usage();
      tablePath = argv[i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 || (!scramble && !tablePath.empty())) return Usage();

  try {
    const fs::path descPath = positional[0];
    const auto descBytes = ReadFile(descPath);
    const auto desc = nlohmann::json::parse(descBytes.begin(), descBytes.end(), nullptr, false);
    if (desc.is_discarded() || !desc.is_object() || !desc.contains("assets") ||
        !desc["assets"].is_array()) {
      throw std::runtime_error("the description needs an \"assets\" list");
    }
    platform::AssetBundleWriter writer;
    std::size_t index = 0;
    for (const auto& a : desc["assets"]) {
      try {
        AddAsset(writer, a, descPath.parent_path());
      } catch (const std::exception& e) {
        throw std::runtime_error("asset " + std::to_string(index) + ": " + e.what());
      }
      ++index;
    }
    auto bytes = writer.Build();
    if (scramble) {
      if (!tablePath.empty()) InstallTable(tablePath);
      Scramble(bytes);
    }

    // Written next to the target and renamed, so a failed run never leaves half a bundle.
    const fs::path out = positional[1];
    const fs::path tmp = out.string() + ".tmp";
    {
      std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
      o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      o.flush();
      if (!o) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, out);
    std::cout << "wrote " << out.string() << ": " << writer.size() << " assets, " << bytes.size()
              << " bytes" << (scramble ? ", scrambled" : "") << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "pack_bundle: " << e.what() << "\n";
    return 1;
  }
}
