/*
 * Registers configuration tables and turns their indexed raw cells into row objects on demand. An
 * import fills a private ConfigData record and hands it to Register as its last step. Lookups go
 * through Find to the record, return the object in Configs when there is one, and otherwise let
 * Build decode the cells at RawPosition and cache the result. Order, RawPosition and Configs must
 * agree: an id in Order needs a RawPosition entry, where -1 means that only the object exists.
 * Binary reads seek the table's shared buffer before decoding, so one read does not depend on
 * where the last one stopped.
 */
#include "foundation/config/config_manager.h"

#include <algorithm>

#include "foundation/config/config_text_index.h"
#include "foundation/config/config_utils.h"
#include "foundation/config/lang.h"
#include "foundation/errors.h"
#include "foundation/logger.h"

namespace Core {

// --- registration ---

ConfigData* ConfigManager::Find(ConfigType t) const {
  // Lookups come in runs on one table: the last table found answers without hashing.
  if (t == lastType_ && t != nullptr) return lastData_;
  // A miss is not remembered. The cached pointer survives growth of mData because each record sits
  // behind a unique_ptr and stays where it is.
  auto it = mData.find(t);
  if (it == mData.end()) return nullptr;
  lastType_ = t;
  lastData_ = it->second.get();
  return lastData_;
}

const ConfigData* ConfigManager::GetData(ConfigType t) const { return Find(t); }

void ConfigManager::Register(std::unique_ptr<ConfigData> data) {
  const ConfigType t = data->Type;
  // Checked before anything is stored, so a duplicate leaves mData, order_ and the first table
  // untouched.
  if (mData.count(t) != 0)
    throw DuplicateKey("An item with the same key has already been added. Key: " + t->FullName());
  if (mData.empty()) mData.reserve(1024);
  mData.emplace(t, std::move(data));
  order_.push_back(t);
}

void ConfigManager::ImportStrInfo(ConfigType t, std::string text, std::string path) {
  if (t == nullptr) return;
  // Cells are stored as offsets into this string, so the record has to share ownership of it for
  // as long as it keeps RawData.
  auto shared = std::make_shared<const std::string>(std::move(text));
  config_detail::TextIndex index;
  if (!config_detail::IndexText(*t, *shared, OpenEditorFunc, index)) return;
  auto d = std::make_unique<ConfigData>();
  d->Type = t;
  d->Fields = std::move(index.fields);
  d->Matched = std::move(index.matched);
  d->FieldLen = static_cast<std::int32_t>(d->Fields.size());
  d->RawType = std::move(index.rawType);
  d->Annotations = std::move(index.annotations);
  d->RawText = std::move(shared);
  d->RawData = std::move(index.cells);
  d->RawPosition = std::move(index.positions);
  d->Order = std::move(index.order);
  d->ConfigPath = std::move(path);
  Register(std::move(d));
}

void ConfigManager::ImportByteInfo(ConfigType t, std::shared_ptr<ByteBuffer> bb) {
  if (t == nullptr) return;
  if (bb == nullptr) throw ArgumentError("ImportByteInfo: no buffer for " + t->FullName());
  const std::string& name = t->FullName();
  ByteBuffer& buf = *bb;
  auto d = std::make_unique<ConfigData>();
  d->Type = t;
  const int n = buf.ReadLength();
  // Each stored column names a distinct column of the class, so n is bounded by the class.
  if (n < 1 || static_cast<std::size_t>(n) > t->Fields().size())
    throw IOError("ImportByteInfo: " + name + " stores " + std::to_string(n) + " columns, the class has " +
                  std::to_string(t->Fields().size()));
  for (int i = 0; i < n; ++i) {
    const std::string column = buf.ReadString();
    const std::string base = *buf.ReadCachedString();
    const ConfigField* f = t->FindField(column);
    if (f == nullptr) throw IOError("ImportByteInfo: " + name + " has no column " + column);
    // Both tests must agree: position 0 has to be the id and a later position must not be. A first
    // column "hp" gives true != false and a second column "id" gives false != true, so either one
    // throws.
    if ((i == 0) != (column == "id")) throw IOError("ImportByteInfo: " + name + " does not store the id column first");
    if (std::find(d->Fields.begin(), d->Fields.end(), f) != d->Fields.end())
      throw IOError("ImportByteInfo: " + name + " stores the column " + column + " twice");
    if (!ConfigUtils::IsScalarType(base))
      throw IOError("ImportByteInfo: " + name + " column " + column + " has the unknown type " + base);
    d->Fields.push_back(f);
    d->RawType.push_back(base);
  }
  d->FieldLen = n;
  d->Matched.assign(static_cast<std::size_t>(n), true);
  const int m = buf.ReadLength();
  // A row takes at least 12 bytes (id and both block lengths).
  const std::int64_t left = static_cast<std::int64_t>(buf.GetCapacity()) - buf.Position;
  if (static_cast<std::int64_t>(m) * 12 > left)
    throw IOError("ImportByteInfo: " + name + " claims " + std::to_string(m) + " rows in " + std::to_string(left) +
                  " bytes");
  // Bounded by the bytes that are there (checked above), not by the stored count alone.
  d->RawPosition.reserve(static_cast<std::size_t>(m));
  d->Order.reserve(static_cast<std::size_t>(m));
  for (int r = 0; r < m; ++r) {
    const auto id = static_cast<std::int64_t>(buf.ReadULong());
    const std::int16_t a = buf.ReadShort();
    // The position of the second length is the row's anchor. For a row starting at byte 100, the
    // id takes 100 to 107 and a takes 108 to 109, so at is 110.
    const std::int32_t at = buf.Position;
    const std::int16_t b = buf.ReadShort();
    if (a < 0 || b < 0)
      throw IOError("ImportByteInfo: " + name + " row of id " + std::to_string(id) + " has a negative block length");
    if (static_cast<std::int64_t>(buf.Position) + a + b > buf.GetCapacity()) throw IOError("Data out of bounds");
    // Both blocks are stepped over undecoded, so a bad value inside them surfaces only when the
    // row is built or the column is read.
    buf.Position += a + b;
    if (!d->RawPosition.emplace(id, at).second)
      throw IOError("ImportByteInfo: " + name + " Duplicate ID: " + std::to_string(id));
    d->Order.push_back(id);
  }
  d->RawBytes = std::move(bb);
  Register(std::move(d));
}

// --- building rows ---

void ConfigManager::SetColumn(const ConfigData& d, Config& row, std::size_t column, ConfigValue&& value) {
  // A refused value leaves the member as it was, so a mismatch costs one column and not the whole
  // row.
  const ConfigField& f = *d.Fields[column];
  if (!f.set(row, std::move(value)))
    Logger::LogErrorFormat("Class {0} column {1}: a stored {2} does not fit {3}; the default is kept.",
                           d.Type->FullName(), f.name, d.RawType[column], f.typeName);
}

// Reaches one column through the row's offset block without decoding those before it. With
// position 110 and a = 20, the seek to 108 reads both lengths, the values start at 112 and the
// offsets at 132. For column 3, two offsets are skipped and the third is the absolute position of
// the value. The column must be at least 1, since the id has no offset.
ConfigValue ConfigManager::ReadBinaryColumn(ConfigData& d, std::int32_t position, std::size_t column, bool refLang) {
  ByteBuffer& buf = *d.RawBytes;
  buf.Seek(position - 2);
  const std::int16_t a = buf.ReadShort();
  buf.ReadShort();
  buf.Seek(buf.Position + a);
  for (std::size_t k = 1; k < column; ++k) buf.ReadLength();
  buf.Seek(buf.ReadLength());
  return ConfigUtils::ReadFromBuffer(d.Fields[column]->typeName, d.RawType[column], buf, refLang);
}

// Callers first make sure that the id has a raw position of 0 or more: at() throws for an unknown
// id, and -1 is no place to read from.
std::shared_ptr<Config> ConfigManager::Build(ConfigData& d, std::int64_t id, bool refLang) {
  const std::int32_t at = d.RawPosition.at(id);
  std::shared_ptr<Config> row = d.Type->Create();
  ConfigIdAccess::Of(*row) = id;
  const auto L = static_cast<std::size_t>(d.FieldLen);
  if (d.IsBinary()) {
    ByteBuffer& buf = *d.RawBytes;
    buf.Seek(at + 2);
    // Values lie back to back, so each must be read in turn, even one that yields nothing, to
    // bring the buffer to the next.
    for (std::size_t i = 1; i < L; ++i) {
      ConfigValue v = ConfigUtils::ReadFromBuffer(d.Fields[i]->typeName, d.RawType[i], buf, refLang);
      if (!IsNothing(v)) SetColumn(d, *row, i, std::move(v));
    }
  } else {
    // Runs from the last column down to 1, so L = 4 visits 3, 2, 1; column 0 was set from the id
    // above. When two cells are malformed, the rightmost raises first.
    for (std::size_t i = L; i-- > 1;) {
      const std::string_view cell = d.Cell(static_cast<std::size_t>(at) + i);
      if (cell.empty()) continue;
      if (!d.Matched[i]) {
        Logger::LogError("Unsuported type:");
        continue;
      }
      SetColumn(d, *row, i, ConfigUtils::Convert2Value(d.RawType[i], cell, refLang));
    }
  }
  // Cached only after every column is done, so an exception leaves no half-filled row behind and
  // the next request decodes again.
  d.Configs[id] = row;
  return row;
}

std::shared_ptr<const Config> ConfigManager::TryGet(ConfigType t, std::int64_t id) {
  ConfigData* d = Find(t);
  if (d == nullptr) return nullptr;
  // Objects come before raw cells, so a row that was added or replaced at run time wins.
  if (auto it = d->Configs.find(id); it != d->Configs.end()) return it->second;
  auto pos = d->RawPosition.find(id);
  if (pos == d->RawPosition.end() || pos->second < 0) return nullptr;
  return Build(*d, id, true);
}

std::shared_ptr<const Config> ConfigManager::Get(ConfigType t, std::int64_t id) {
  std::shared_ptr<const Config> row = TryGet(t, id);
  if (row == nullptr && t != nullptr) Logger::LogErrorFormat("Can not find data, id:{0} class:{1}", id, t->FullName());
  return row;
}

bool ConfigManager::Contains(ConfigType t, std::int64_t id) const {
  const ConfigData* d = Find(t);
  return d != nullptr && (d->RawPosition.count(id) != 0 || d->Configs.count(id) != 0);
}

int ConfigManager::GetCount(ConfigType t) const {
  const ConfigData* d = Find(t);
  return d == nullptr ? 0 : static_cast<int>(d->Order.size());
}

std::vector<std::shared_ptr<const Config>> ConfigManager::GetAll(ConfigType t) {
  std::vector<std::shared_ptr<const Config>> out;
  ConfigData* d = Find(t);
  if (d == nullptr) {
    if (t != nullptr) Logger::LogError("Can not find Config " + t->FullName());
    return out;
  }
  out.reserve(d->Order.size());
  // Build changes Configs but not Order, so this loop stays valid. An exception from decoding ends
  // the call, while rows built before it remain cached.
  for (std::int64_t id : d->Order) {
    if (auto it = d->Configs.find(id); it != d->Configs.end()) {
      out.push_back(it->second);
    } else if (d->RawPosition.at(id) >= 0) {
      out.push_back(Build(*d, id, true));
    }
  }
  return out;
}

// Decodes a single column per row and neither builds nor caches row objects. It passes refLang as
// false because compare judges the raw cells.
std::int64_t ConfigManager::Search(ConfigType t, std::string_view name, const Compare& compare) {
  Logger::Assert(!compare.IsEmpty());
  if (compare.IsEmpty()) return -1;
  ConfigData* d = Find(t);
  if (d == nullptr || d->Order.empty()) return -1;
  std::size_t c = 0;
  while (c < d->Fields.size() && !(d->Matched[c] && d->Fields[c]->name == name)) ++c;
  if (c == d->Fields.size()) return -1;
  const ConfigField& f = *d->Fields[c];
  // compare runs inside this loop, so it must not add or delete rows of the same table, which
  // would invalidate the iteration over Order.
  for (std::int64_t id : d->Order) {
    const std::int32_t at = d->RawPosition.at(id);
    if (at < 0) continue;
    ConfigValue v;
    if (c == 0) {
      v = id;
    } else if (d->IsBinary()) {
      v = ReadBinaryColumn(*d, at, c, false);
    } else {
      const std::string_view cell = d->Cell(static_cast<std::size_t>(at) + c);
      // An empty array cell leaves v default-constructed, while an empty scalar cell still goes
      // through Convert2Value.
      if (!(cell.empty() && f.rank > 0)) v = ConfigUtils::Convert2Value(d->RawType[c], cell, false);
    }
    if (compare(id, v)) return id;
  }
  return -1;
}

void ConfigManager::ParseAll(bool refLang) {
  for (ConfigType t : order_) {
    ConfigData& d = *mData.at(t);
    for (std::int64_t id : d.Order) {
      // The test is made per row: in a partly built table the remaining rows are built and the
      // existing objects are kept.
      if (d.Configs.count(id) != 0) continue;
      const auto pos = d.RawPosition.find(id);
      if (pos != d.RawPosition.end() && pos->second >= 0) Build(d, id, refLang);
    }
  }
}

// Writes into the existing row objects instead of replacing them, so everyone already holding such
// a row sees the new texts. Rows at -1 are skipped because they have no stored reference to
// resolve again.
void ConfigManager::ReloadLanguage() {
  for (ConfigType t : order_) {
    ConfigData& d = *mData.at(t);
    if (d.Configs.empty()) continue;
    for (auto& [id, row] : d.Configs) {
      const auto pos = d.RawPosition.find(id);
      if (pos == d.RawPosition.end() || pos->second < 0) continue;
      for (std::size_t c = 1; c < d.Fields.size(); ++c) {
        if (!d.Matched[c] || d.Fields[c]->typeName != "String") continue;
        if (d.IsBinary()) {
          SetColumn(d, *row, c, ReadBinaryColumn(d, pos->second, c, true));
        } else {
          const std::string_view cell = d.Cell(static_cast<std::size_t>(pos->second) + c);
          // Text cells without a leading '@' do not depend on the language, so their members are
          // left alone.
          if (!cell.empty() && cell.front() == '@') SetColumn(d, *row, c, Lang::GetLang(std::string(cell)));
        }
      }
    }
  }
}

void ConfigManager::Reset() {
  // Tests for the instance first, so that a reset does not create a manager just to empty it.
  if (!HasInstance()) return;
  ConfigManager& m = *Instance();
  for (auto& [t, d] : m.mData) d->Configs.clear();
  // The cached pair must go together with the records, or the next Find for that type would return
  // a destroyed one. Rows still held elsewhere survive through their shared_ptr.
  m.lastType_ = nullptr;
  m.lastData_ = nullptr;
  m.mData.clear();
  m.order_.clear();
}

}  // namespace Core
