// The editor functions of the configuration tables: run-time rows and the text save.
#include <algorithm>
#include <fstream>
#include <typeindex>

#include "foundation/config/config_manager.h"
#include "foundation/config/config_text_index.h"
#include "foundation/config/config_utils.h"
#include "foundation/config/lang.h"
#include "foundation/logger.h"
#include "foundation/string_kit.h"

namespace Core {

namespace {

// typeid on a polymorphic reference gives the row's dynamic type, so a HeroConfig passed as Config
// finds its own table. A class never described gives null, which Find answers with null.
ConfigType TypeOfRow(const Config& config) { return ConfigClassInfo::Find(std::type_index(typeid(config))); }

void EraseId(std::vector<std::int64_t>& order, std::int64_t id) {
  order.erase(std::remove(order.begin(), order.end(), id), order.end());
}

}  // namespace

// Refuses an id that is already present, whether as raw cells or as an object; ModifyAddConfig is
// the call that replaces.
void ConfigManager::AddConfig(std::shared_ptr<Config> config) {
  ConfigData* d = config ? Find(TypeOfRow(*config)) : nullptr;
  if (d == nullptr) {
    Logger::LogError("添加配置失败：请检查配置是否载入");
    return;
  }
  const std::int64_t id = config->Id();
  if (d->RawPosition.count(id) != 0 || d->Configs.count(id) != 0) {
    Logger::LogErrorFormat("添加配置失败：已存在相同ID={0}的配置", id);
    return;
  }
  d->Configs[id] = std::move(config);
  // -1 marks a row without raw cells. The entry is still required, because the loops over Order
  // look up each id with at(), which throws when it is missing.
  d->RawPosition[id] = -1;
  d->Order.push_back(id);
}

void ConfigManager::DelConfig(const Config& config) {
  ConfigData* d = Find(TypeOfRow(config));
  if (d == nullptr) {
    Logger::LogError("删除配置失败：请检查配置是否载入");
    return;
  }
  // Copied before the erasures: config may be the stored row itself, and erasing it from Configs
  // can destroy it.
  const std::int64_t id = config.Id();
  d->RawPosition.erase(id);
  d->Configs.erase(id);
  EraseId(d->Order, id);
}

void ConfigManager::ModifyAddConfig(std::shared_ptr<Config> config) {
  ConfigData* d = config ? Find(TypeOfRow(*config)) : nullptr;
  if (d == nullptr) {
    Logger::LogError("修改配置失败：请检查配置是否载入");
    return;
  }
  const std::int64_t id = config->Id();
  // Only a new id is appended, so a replaced row keeps its place in the table order.
  if (d->RawPosition.count(id) == 0 && d->Configs.count(id) == 0) d->Order.push_back(id);
  d->Configs[id] = std::move(config);
  // Detaches the row from its old cells, so Search passes over it and SaveConfig writes the object
  // instead of the outdated text.
  d->RawPosition[id] = -1;
}

// Builds the whole text in memory, writes it, then indexes that same text, so the positions match
// the file and run-time rows gain raw cells.
bool ConfigManager::SaveConfig(ConfigType t) {
  ConfigData* d = Find(t);
  if (d == nullptr) {
    Logger::LogError("保存配置失败：请检查配置是否载入");
    return false;
  }
  const std::string& name = t->FullName();
  if (d->IsBinary()) {
    Logger::LogError("保存配置失败：" + name + " is a binary table");
    return false;
  }
  // An import without a path (the configuration import's) must not write ".txt" where the
  // process happens to run.
  if (d->ConfigPath.empty()) {
    Logger::LogError("保存配置失败：" + name + " has no ConfigPath");
    return false;
  }
  const auto L = static_cast<std::size_t>(d->FieldLen);
  std::string& sb = StringKit::StringBuilder();
  sb.clear();
  auto endLine = [&sb] { sb += "\r\n"; };
  for (std::size_t k = 0; k < L; ++k) {
    if (k) sb += '\t';
    sb += ConfigUtils::ConvertToConfigTypeStr(d->Fields[k]->typeName).value_or(std::string());
  }
  endLine();
  for (std::size_t k = 0; k < L; ++k) {
    if (k) sb += '\t';
    if (k < d->Annotations.size()) sb += d->Annotations[k];
  }
  endLine();
  for (std::size_t k = 0; k < L; ++k) {
    if (k) sb += '\t';
    sb += d->Fields[k]->name;
  }
  endLine();
  for (std::int64_t id : d->Order) {
    const std::int32_t at = d->RawPosition.at(id);
    auto built = d->Configs.find(id);
    // A row never built is copied cell by cell from the raw text, which avoids decoding it and
    // keeps its spelling.
    if (built == d->Configs.end()) {
      if (at < 0) continue;
      for (std::size_t k = 0; k < L; ++k) {
        if (k) sb += '\t';
        sb += d->Cell(static_cast<std::size_t>(at) + k);
      }
      endLine();
      continue;
    }
    const Config& row = *built->second;
    for (std::size_t k = 0; k < L; ++k) {
      if (k) sb += '\t';
      const ConfigField& f = *d->Fields[k];
      if (k == 0) {
        sb += std::to_string(row.Id());
        continue;
      }
      const ConfigValue v = f.get(row);
      // A text that was resolved from a language reference is saved as that reference.
      if (at >= 0 && d->Matched[k] && f.typeName == "String") {
        const std::string_view raw = d->Cell(static_cast<std::size_t>(at) + k);
        const auto* text = std::get_if<std::string>(&v);
        // The comparison tells an untouched text from an edited one. If "@k" resolves to "Sword",
        // a row holding "Sword" is saved as "@k", while one changed to "Axe" is saved as "Axe".
        if (!raw.empty() && raw.front() == '@' && text && *text == Lang::GetLang(std::string(raw))) {
          sb += raw;
          continue;
        }
      }
      sb += f.rank > 0 ? ConfigUtils::ArrToStr(v, '#') : ConfigUtils::ValueToStr(v);
    }
    endLine();
  }
  std::string text = "\xEF\xBB\xBF" + sb;
  sb.clear();
  const std::string file = d->ConfigPath + ".txt";
  {
    // Binary mode keeps the platform from translating the CR LF pairs already in the text.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      Logger::LogError("保存配置失败：" + file);
      return false;
    }
  }
  auto shared = std::make_shared<const std::string>(std::move(text));
  config_detail::TextIndex index;
  if (!config_detail::IndexText(*t, *shared, false, index)) return false;
  // Cells are offsets into the text just indexed, so RawText and RawData have to be replaced
  // together. Built objects in Configs and the Annotations are left as they are.
  d->Fields = std::move(index.fields);
  d->Matched = std::move(index.matched);
  d->RawType = std::move(index.rawType);
  d->RawText = std::move(shared);
  d->RawData = std::move(index.cells);
  // Overwrites the -1 of run-time rows with real positions, which makes them visible to Search.
  for (const auto& [id, at] : index.positions) d->RawPosition[id] = at;
  return true;
}

}  // namespace Core
