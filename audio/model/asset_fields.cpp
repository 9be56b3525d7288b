/*
 * Reads typed values from a JSON object and resolves the assets and audio files it names. Each
 * read goes through Find, which marks the key as known; a missing key leaves the target as it was,
 * and a bad value ends in Fail, which throws. WarnUnknown belongs after the last read, since it
 * reports every key not marked by then. AssetReadScope keeps the stack of paths being read, which
 * ResolveRef consults before it follows a reference.
 */
#include "audio/model/asset_fields.h"

#include <cmath>
#include <string_view>

#include "platform/app/app.h"
#include "platform/base/log.h"
#include "platform/media/audio_clip_file.h"

namespace Sonivo {

namespace {

thread_local std::vector<std::string> tReading;

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

// Scopes must end in the reverse order of their creation, as locals do: the destructor removes the
// newest entry without comparing paths.
AssetReadScope::AssetReadScope(std::string path) { tReading.push_back(std::move(path)); }
AssetReadScope::~AssetReadScope() { tReading.pop_back(); }

// The chain starts at the matching entry, not at the bottom of the stack: with a, b, c being read,
// path "B" gives "b -> c -> B".
std::string AssetReadScope::CycleTo(const std::string& path) {
  for (std::size_t i = 0; i < tReading.size(); ++i) {
    if (!SameIgnoringCase(tReading[i], path)) continue;
    std::string chain;
    for (std::size_t j = i; j < tReading.size(); ++j) chain += tReading[j] + " -> ";
    return chain + path;
  }
  return {};
}

void AssetFields::Fail(const std::string& key, const std::string& what) const {
  throw AssetFieldError(owner_ + ": field '" + key + "' " + what);
}

// The key counts as known even when it is absent. The pointer leads into the caller's JSON, which
// must outlive the reader. On JSON that is no object, find answers end, so every field reads as
// missing.
const nlohmann::json* AssetFields::Find(const char* key) {
  known_.insert(key);
  auto it = fields_.find(key);
  return it == fields_.end() ? nullptr : &*it;
}

void AssetFields::Read(const char* key, bool& out) {
  if (const auto* v = Find(key)) {
    if (!v->is_boolean()) Fail(key, "must be true or false");
    out = v->get<bool>();
  }
}

void AssetFields::Read(const char* key, int& out, int min, int max) {
  if (const auto* v = Find(key)) {
    // A number written as 3.0 is stored as floating point and is refused here.
    if (!v->is_number_integer()) Fail(key, "must be a whole number");
    // Read as long long so that 3000000000 fails the range check instead of wrapping into an int.
    const auto n = v->get<long long>();
    if (n < min || n > max) Fail(key, "is out of range (" + std::to_string(min) + ".." + std::to_string(max) + ")");
    out = static_cast<int>(n);
  }
}

void AssetFields::Read(const char* key, float& out, float min, float max) {
  if (const auto* v = Find(key)) {
    if (!v->is_number()) Fail(key, "must be a number");
    const double d = v->get<double>();
    // Tested as a double before narrowing; the default limits of 3.0e38 either way lie inside the
    // range of float.
    if (!std::isfinite(d) || d < min || d > max) Fail(key, "is out of range");
    out = static_cast<float>(d);
  }
}

void AssetFields::Read(const char* key, std::string& out) {
  if (const auto* v = Find(key)) {
    if (!v->is_string()) Fail(key, "must be a text");
    out = v->get<std::string>();
  }
}

void AssetFields::Read(const char* key, std::optional<std::string>& out) {
  if (const auto* v = Find(key)) {
    // Three cases differ: a missing key keeps the old value, null empties it and a text replaces
    // it.
    if (v->is_null()) {
      out.reset();
      return;
    }
    if (!v->is_string()) Fail(key, "must be a text or null");
    out = v->get<std::string>();
  }
}

void AssetFields::Read(const char* key, std::vector<std::string>& out) {
  if (const auto* v = Find(key)) {
    if (!v->is_array()) Fail(key, "must be a list of texts");
    // The old list is gone before the elements are checked, so a bad element throws with the
    // target partly filled.
    out.clear();
    for (const auto& e : *v) {
      if (!e.is_string()) Fail(key, "must be a list of texts");
      out.push_back(e.get<std::string>());
    }
  }
}

void AssetFields::Read(const char* key, std::vector<std::pair<float, float>>& out) {
  if (const auto* v = Find(key)) {
    if (!v->is_array()) Fail(key, "must be a list of [x, y] keys");
    out.clear();
    for (const auto& e : *v) {
      // The size is tested before e[0] and e[1] are touched. The order of the keys is not checked
      // here; a caller that needs rising x values tests that itself.
      if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_number())
        Fail(key, "must be a list of [x, y] keys");
      out.emplace_back(e[0].get<float>(), e[1].get<float>());
    }
  }
}

// The position in names becomes the enum value, so the third name gives 2. The match is exact,
// including case, and a number in place of the name is refused.
void AssetFields::ReadEnumIndex(const char* key, int& out, std::initializer_list<const char*> names) {
  if (const auto* v = Find(key)) {
    if (!v->is_string()) Fail(key, "must be a member name");
    const auto& s = v->get_ref<const std::string&>();
    int i = 0;
    for (const char* n : names) {
      if (s == n) {
        out = i;
        return;
      }
      ++i;
    }
    Fail(key, "has no member '" + s + "'");
  }
}

// nullptr means the key is missing. A key that is present but null fails, as it is no object;
// Array follows the same rule.
const nlohmann::json* AssetFields::Object(const char* key) {
  const auto* v = Find(key);
  if (v && !v->is_object()) Fail(key, "must be an object");
  return v;
}

const nlohmann::json* AssetFields::Array(const char* key) {
  const auto* v = Find(key);
  if (v && !v->is_array()) Fail(key, "must be a list");
  return v;
}

std::shared_ptr<platform::DataObject> AssetFields::ResolveRef(const nlohmann::json& value, const std::string& where) {
  if (value.is_null()) return nullptr;
  if (!value.is_string()) Fail(where, "must be an asset path or null");
  const auto& path = value.get_ref<const std::string&>();
  // The check comes before Resolve, which may read the asset named and so come back here for the
  // same path.
  if (const std::string cycle = AssetReadScope::CycleTo(path); !cycle.empty()) Fail(where, "closes a reference cycle: " + cycle);
  // A path that resolves to nothing gives nullptr, which callers cannot tell from an authored
  // null.
  return std::dynamic_pointer_cast<platform::DataObject>(platform::DataObjectTypes::Resolve(platform::AssetKind::Data, path));
}

namespace {

// Accepts "kit/a.wav"; refuses "/a.wav", "c:/a.wav", "kit//a.wav" and "kit/../a.wav".
bool SafeRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
  if (path.size() > 1 && path[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  // The <= lets the loop see the empty segment after a trailing slash, so "kit/" is refused as
  // well.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view segment(path.data() + start, slash - start);
    if (segment.empty() || segment == "..") return false;
    start = slash + 1;
  }
  return true;
}

bool HasAudioFileEnding(const std::string& path) {
  std::string lower;
  for (char c : path) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  for (const char* end : {".wav", ".ogg", ".flac"}) {
    const std::size_t n = std::char_traits<char>::length(end);
    // The name must be longer than the ending: "Kick.WAV" passes, ".wav" alone does not.
    if (lower.size() > n && lower.compare(lower.size() - n, n, end) == 0) return true;
  }
  return false;
}

}  // namespace

void AssetFields::ReadClip(const char* key, std::shared_ptr<platform::AudioClip>& out) {
  const auto* v = Find(key);
  if (!v) return;
  if (v->is_null()) {
    out.reset();
    return;
  }
  if (!v->is_string()) Fail(key, "must be a clip path or null");
  const auto& path = v->get_ref<const std::string&>();
  // The bundle is asked first, so a clip entry needs no file ending and wins over a file of the
  // same path.
  if (auto clip = std::dynamic_pointer_cast<platform::AudioClip>(
          platform::DataObjectTypes::Resolve(platform::AssetKind::AudioClip, path))) {
    out = std::move(clip);
    return;
  }
  if (!HasAudioFileEnding(path)) Fail(key, "'" + path + "' is no clip of this bundle and no audio file");
  // Must stay ahead of the load below, which simply appends the path to the data folder.
  if (!SafeRelativePath(path)) Fail(key, "'" + path + "' is not a relative path inside the data folder");
  std::string error;
  auto clip = platform::AudioClipFile::Load(platform::App::dataPath() + "/" + path, error);
  // An error text rejects the clip even if the loader also returned one.
  if (!clip || !error.empty()) Fail(key, error.empty() ? "'" + path + "' does not decode" : error);
  out = std::move(clip);
}

void AssetFields::WarnUnknown() const {
  // Iterator key() is valid only for JSON objects and throws on other kinds.
  if (!fields_.is_object()) return;
  for (auto it = fields_.begin(); it != fields_.end(); ++it)
    if (!known_.count(it.key())) platform::EngineLog::Warning(owner_ + ": unknown field '" + it.key() + "' ignored");
}

}  // namespace Sonivo
