// ConfigData: one registered configuration table (see config_manager.h).
//
// Text tables keep the whole text once (RawText) and every cell as a span into it (RawData):
// each line of the text, the three header lines included, takes FieldLen cells (a short last
// row padded with empty ones) plus one empty cell for its line end, so row k of the file starts
// at cell (3 + k) x (FieldLen + 1) and RawPosition points at a row's id cell. Binary tables keep
// the buffer (RawBytes) and RawPosition points at a row's second 16-bit block length. -1: the
// row exists only as an object added at run time.
// Ownership: the manager owns the records; GetData hands out a view valid until the next
// import, edit or Reset.
// Thread-safety: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/byte_buffer.h"
#include "foundation/config/config_class.h"

namespace Core {

struct ConfigCell {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

struct ConfigData {
  ConfigType Type = nullptr;
  // The columns in the table's column order; Fields[0] is the id column.
  std::vector<const ConfigField*> Fields;
  // Text tables: false for a position whose header name no column of the class has.
  std::vector<bool> Matched;
  std::int32_t FieldLen = 0;
  // Text tables: the registry's type name per column ("" when unmatched); binary tables: the
  // stored base type name.
  std::vector<std::string> RawType;
  std::shared_ptr<const std::string> RawText;
  std::vector<ConfigCell> RawData;
  std::shared_ptr<ByteBuffer> RawBytes;
  std::unordered_map<std::int64_t, std::int32_t> RawPosition;
  // The ids in table order (rows added at run time last).
  std::vector<std::int64_t> Order;
  std::unordered_map<std::int64_t, std::shared_ptr<Config>> Configs;
  std::string ConfigPath;
  std::vector<std::string> Annotations;

  bool IsBinary() const { return RawBytes != nullptr; }
  std::string_view Cell(std::size_t index) const {
    const ConfigCell& c = RawData[index];
    return std::string_view(*RawText).substr(c.offset, c.length);
  }
};

}  // namespace Core
