// Internal to the configuration tables: indexing of the text form (used by the import and by the
// editor save, which re-indexes the text it wrote).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/config/config_class.h"
#include "foundation/config/config_data.h"

namespace Core::config_detail {

struct TextIndex {
  std::vector<const ConfigField*> fields;
  std::vector<bool> matched;
  std::vector<std::string> rawType;
  std::vector<std::string> annotations;  // only when asked for
  std::vector<ConfigCell> cells;
  std::unordered_map<std::int64_t, std::int32_t> positions;  // id -> index of its id cell
  std::vector<std::int64_t> order;                           // the ids in table order
};

// Indexes `text` for row class t. False when the text is bad (the reason is logged); a duplicate
// id outside the editor raises DuplicateKey.
bool IndexText(const ConfigClassInfo& t, const std::string& text, bool keepAnnotations, TextIndex& out);

}  // namespace Core::config_detail
