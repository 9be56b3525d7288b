// ConfigManager: the configuration tables, one per row class, registered from the exporter's text
// form or its binary form. An import only indexes the rows (id -> where its raw cells are); a
// row object is built, with its language references resolved, when it is first asked for, and
// handed out as shared_ptr<const T> (a row replaced later stays valid for its holders).
//
// Text form: lines (CR LF, LF or CR), cells at TAB; line 0 the type names, line 1 the
// annotations, line 2 the column names ("id" first, the others in any order), then one row per
// line, blank lines allowed. Binary form (a ByteBuffer over the LZ4-unwrapped bytes): column
// count, (name, cached base type name) per column, row count, then per row the id (uint64), the
// value block length a and the offset block length b (int16 each), the values of columns 1..n-1
// and their absolute offsets as length prefixes.
//
// Failure: an import that finds the input bad registers nothing and leaves the manager as it was.
// Text: the messages below are logged ("Failed: long.TryParse(data[i], out long id):<class>",
// a header that does not name the class's columns, a row wider than the header, a short row
// before the last); a duplicate id raises DuplicateKey outside the editor. Binary: raises IOError
// ("Data out of bounds" for a cut table; a clear text for a negative block length, a column the
// class lacks, a stored type outside the vocabulary, a row count the bytes cannot hold). No
// memory is sized from a stored count. Registering a class twice before Reset raises
// DuplicateKey. Building a row raises the cell's FormatError or the buffer's IOError and keeps
// nothing of that row. A stored number of another width than its column is converted when
// nothing is lost, else logged and the column keeps its default.
// Thread-safety: main thread only; nothing is locked. A binary table's buffer position is shared
// by every build, search and reload of that table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/byte_buffer.h"
#include "foundation/callback.h"
#include "foundation/config/config.h"
#include "foundation/config/config_class.h"
#include "foundation/config/config_data.h"
#include "foundation/config/config_value.h"
#include "foundation/singleton.h"

namespace Core {

class ConfigManager : public Singleton<ConfigManager> {
 public:
  using Compare = CallBackT<bool, std::int64_t, const ConfigValue&>;

  // When true, text imports keep the annotation row (SaveConfig writes it back).
  bool OpenEditorFunc = false;

  void ImportStrInfo(ConfigType t, std::string text, std::string path);
  void ImportByteInfo(ConfigType t, std::shared_ptr<ByteBuffer> bb);
  template <class T>
  void ImportStrInfo(std::string text, std::string path) {
    ImportStrInfo(ConfigTypeOf<T>(), std::move(text), std::move(path));
  }
  template <class T>
  void ImportByteInfo(std::shared_ptr<ByteBuffer> bb) {
    ImportByteInfo(ConfigTypeOf<T>(), std::move(bb));
  }

  template <class T>
  std::shared_ptr<const T> TryGetConfig(std::int64_t id) {
    const ConfigType t = ConfigTypeOf<T>();
    if (const std::shared_ptr<Config>* row = BuiltRow(t, id)) return std::static_pointer_cast<const T>(*row);
    return std::static_pointer_cast<const T>(TryGet(t, id));
  }
  // As TryGetConfig; nothing found logs "Can not find data, id:<id> class:<full name>".
  template <class T>
  std::shared_ptr<const T> GetConfig(std::int64_t id) {
    const ConfigType t = ConfigTypeOf<T>();
    if (const std::shared_ptr<Config>* row = BuiltRow(t, id)) return std::static_pointer_cast<const T>(*row);
    return std::static_pointer_cast<const T>(Get(t, id));
  }
  template <class T>
  bool Contains(std::int64_t id) const {
    return Contains(ConfigTypeOf<T>(), id);
  }
  template <class T>
  int GetCount() const {
    return GetCount(ConfigTypeOf<T>());
  }
  // Every row in table order (rows added at run time last); unregistered: logs
  // "Can not find Config <full name>" and answers none.
  template <class T>
  std::vector<std::shared_ptr<const T>> GetConfigs() {
    std::vector<std::shared_ptr<const T>> out;
    for (auto& row : GetAll(ConfigTypeOf<T>())) out.push_back(std::static_pointer_cast<const T>(row));
    return out;
  }
  // The first id in table order whose raw cell of column `name` compare accepts; -1 when none,
  // when the table or column is unknown or the table is empty. An empty array cell passes
  // nothing. Exceptions of compare or of the decoding reach the caller.
  template <class T>
  std::int64_t SearchConfig(std::string_view name, const Compare& compare) {
    return Search(ConfigTypeOf<T>(), name, compare);
  }

  std::shared_ptr<const Config> TryGet(ConfigType t, std::int64_t id);
  std::shared_ptr<const Config> Get(ConfigType t, std::int64_t id);
  bool Contains(ConfigType t, std::int64_t id) const;
  int GetCount(ConfigType t) const;
  std::vector<std::shared_ptr<const Config>> GetAll(ConfigType t);
  std::int64_t Search(ConfigType t, std::string_view name, const Compare& compare);

  // Builds every row of every table of which no row is built yet (tables with built rows are
  // skipped whole, their built rows kept).
  void ParseAll(bool refLang);
  const ConfigData* GetData(ConfigType t) const;
  int GetLoadedConfigNum() const { return static_cast<int>(mData.size()); }
  // Re-resolves the '@' texts of every built row that has raw cells.
  void ReloadLanguage();

  // --- editor ---
  void AddConfig(std::shared_ptr<Config> config);
  void DelConfig(const Config& config);
  void ModifyAddConfig(std::shared_ptr<Config> config);
  // Writes a text table to its ConfigPath + ".txt" (UTF-8 with a byte-order mark, CR LF) and
  // re-indexes it from the text written; false with a logged error when it cannot.
  bool SaveConfig(ConfigType t);
  template <class T>
  bool SaveConfig() {
    return SaveConfig(ConfigTypeOf<T>());
  }

  // When the manager exists: forgets the built rows, then every table.
  static void Reset();

 private:
  friend class Singleton<ConfigManager>;
  ConfigManager() = default;

  ConfigData* Find(ConfigType t) const;
  // The common hit, answered inline in the caller with one hash lookup: a built row of the table
  // Find answered last. Null sends the caller to the full lookup (which also builds rows).
  const std::shared_ptr<Config>* BuiltRow(ConfigType t, std::int64_t id) const {
    if (t != lastType_ || t == nullptr) return nullptr;
    const auto it = lastData_->Configs.find(id);
    return it == lastData_->Configs.end() ? nullptr : &it->second;
  }
  void Register(std::unique_ptr<ConfigData> data);
  std::shared_ptr<Config> Build(ConfigData& d, std::int64_t id, bool refLang);
  ConfigValue ReadBinaryColumn(ConfigData& d, std::int32_t position, std::size_t column, bool refLang);
  void SetColumn(const ConfigData& d, Config& row, std::size_t column, ConfigValue&& value);

  std::unordered_map<ConfigType, std::unique_ptr<ConfigData>> mData;
  std::vector<ConfigType> order_;  // registration order of mData
  // The record Find answered last (records live until Reset, which clears this).
  mutable ConfigType lastType_ = nullptr;
  mutable ConfigData* lastData_ = nullptr;
};

}  // namespace Core
