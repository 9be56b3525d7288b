/*
 * Keeps typed settings in a map, backed by one JSON file in the persistent-data folder. The first
 * access loads the file; after that reads and writes touch only the map, and values reach the disk
 * only through Save. Each change of the map raises a counter, which lets a Key tell whether the
 * int it remembers is still current. Two mutexes split the work: mu guards the map, writeMu
 * serialises saving and reloading, and code that needs both takes writeMu first.
 */
#include "platform/app/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/app/app.h"
#include "platform/base/json_nesting.h"
#include "platform/base/log.h"

namespace platform {

// Starts at 1 because 0 in a key's seen_ marks a value that is being rewritten.
constinit std::atomic<std::uint64_t> Prefs::changes_{1};

struct PrefsAccess {
  // Under the store's lock (writers never overlap).
  static void Changed() {
    // A separate load and store is enough in place of an atomic increment, since the lock admits
    // one writer at a time.
    Prefs::changes_.store(Prefs::changes_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  static std::uint64_t Changes() { return Prefs::changes_.load(std::memory_order_relaxed); }
  static constexpr std::uint64_t kIntKind = Prefs::kIntKind;
};

namespace {

using Value = std::variant<int, float, std::string>;
// Hashed: a read is one hash and one compare (the file is written in key order by the JSON writer).
using Values = std::unordered_map<std::string, Value>;
constexpr const char* kFileName = "prefs.json";
constexpr const char* kTempSuffix = ".tmp";

struct PrefsState {
  std::mutex mu;
  bool loaded = false;                 // guarded by mu
  Values values;  // guarded by mu
  std::mutex writeMu;                  // serialises Save's file work
};

PrefsState& S() {
  static PrefsState* s = new PrefsState;  // may be saved during exit; never destroyed
  return *s;
}

std::string PathNow() { return App::persistentDataPath() + "/" + kFileName; }

// to_chars gives the shortest text that reads back as the same float, so 0.1f becomes "0.1".
// Infinity and NaN become words, which a JSON number could not hold; hence floats are stored as
// strings.
std::string FloatText(float f) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, r.ptr);
}

std::optional<float> ParseFloat(const std::string& s) {
  float f = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), f);
  // The whole text must be consumed, so "1.5x" is rejected instead of being read as 1.5.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    if (s == "inf") return std::numeric_limits<float>::infinity();
    if (s == "-inf") return -std::numeric_limits<float>::infinity();
    if (s == "nan" || s == "-nan") return std::numeric_limits<float>::quiet_NaN();
    return std::nullopt;
  }
  return f;
}

// Reads the file into `out`; an unreadable or malformed file leaves `out` empty.
void LoadFile(const std::string& path, Values& out) {
  out.clear();
  std::error_code ec;
  std::filesystem::remove(path + kTempSuffix, ec);  // a write that never finished
  if (!std::filesystem::exists(path, ec)) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    EngineLog::Error("Prefs: cannot read " + path);
    return;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  if (text.empty()) return;
  // Text that fails the nesting check is not parsed. It ends as a discarded document, just as a
  // syntax error does, so the test below covers both without exceptions.
  nlohmann::json doc = JsonNestingWithin(text) ? nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false)
                                               : nlohmann::json(nlohmann::json::value_t::discarded);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("values") ||
      !doc["values"].is_object()) {
    EngineLog::Error("Prefs: bad file " + path + ", starting empty");
    return;
  }
  // Entries gather in a local map that replaces `out` only after the last one has passed, so a
  // single bad entry gives an empty store and not half of one.
  Values values;
  for (auto& [key, entry] : doc["values"].items()) {
    // An entry has exactly one member, whose name gives the type: {"i": 5}, {"f": "0.5"} or {"s":
    // "text"}.
    if (!entry.is_object() || entry.size() != 1) {
      EngineLog::Error("Prefs: bad file " + path + ", starting empty");
      return;
    }
    if (auto it = entry.find("i"); it != entry.end() && it->is_number_integer()) {
      // Read as 64 bits so that a value such as 2147483648, one above the largest int, is rejected
      // and not narrowed.
      const auto v = it->get<std::int64_t>();
      if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        EngineLog::Error("Prefs: bad file " + path + ", starting empty");
        return;
      }
      values[key] = static_cast<int>(v);
    } else if (auto it = entry.find("f"); it != entry.end() && it->is_string()) {
      auto f = ParseFloat(it->get<std::string>());
      if (!f) {
        EngineLog::Error("Prefs: bad file " + path + ", starting empty");
        return;
      }
      values[key] = *f;
    } else if (auto it = entry.find("s"); it != entry.end() && it->is_string()) {
      values[key] = it->get<std::string>();
    } else {
      EngineLog::Error("Prefs: bad file " + path + ", starting empty");
      return;
    }
  }
  out = std::move(values);
}

// Under s.mu, after each change of the values.
void Changed(PrefsState&) { PrefsAccess::Changed(); }

// The caller holds s.mu. The store counts as loaded even when the file was missing or bad, so a
// failed read is not repeated on each access; Reload reads again.
void EnsureLoaded(PrefsState& s) {
  if (s.loaded) return;
  LoadFile(PathNow(), s.values);
  s.loaded = true;
  Changed(s);
}

// write may accept fewer bytes than asked: if 4096 of 10000 go through, the next pass sends the
// remaining 5904. An interrupted call is simply repeated.
bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Fills a temporary file beside the target, syncs it, then renames it over the target, so a reader
// of the path finds either the old content or the new, whole. The sync must come before the
// rename, or after a crash the name could point at data that never reached the disk.
bool WriteAtomically(const std::string& path, const std::string& data, std::string& error) {
  const std::filesystem::path target(path);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  const std::string tmp = path + kTempSuffix;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  if (!ok) error = std::strerror(errno);
  // The descriptor is closed whatever happened before, but a close error is reported only when no
  // earlier one was.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dfd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or sync the folder does not fail the save, because the new file is already in
  // place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// Nothing is converted between types: a key holding the int 5 answers GetFloat with `def`, as a
// missing key does.
template <typename T>
T GetTyped(const std::string& key, T def) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  EnsureLoaded(s);
  auto it = s.values.find(key);
  if (it == s.values.end()) return def;
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return def;
}

void SetValue(const std::string& key, Value v) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  EnsureLoaded(s);
  s.values[key] = std::move(v);
  Changed(s);
}

// What a Key keeps of a stored value: its kind and, for an int, its bits.
enum class Kind : std::uint64_t { Missing = 0, Int = PrefsAccess::kIntKind, Other = 2 };

// Packs the kind into the upper 32 bits and an int's bits into the lower 32. The cast to uint32_t
// matters for negative values: -1 fills only the lower half, where plain widening would set the
// kind bits too.
std::uint64_t StoredOf(const Values& values, const std::string& key) {
  auto it = values.find(key);
  if (it == values.end()) return static_cast<std::uint64_t>(Kind::Missing) << 32;
  if (const int* v = std::get_if<int>(&it->second))
    return static_cast<std::uint64_t>(Kind::Int) << 32 | static_cast<std::uint32_t>(*v);
  return static_cast<std::uint64_t>(Kind::Other) << 32;
}

}  // namespace

std::string Prefs::GetString(const std::string& key, const std::string& def) {
  return GetTyped<std::string>(key, def);
}
int Prefs::GetInt(const std::string& key, int def) { return GetTyped<int>(key, def); }

// Reads like GetInt, but also leaves the packed result in the key with the change count it belongs
// to. A missing key is remembered as missing, without `def`, so each call may pass a different
// default.
int Prefs::GetIntAndKeep(const Key& key, int def) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  EnsureLoaded(s);
  const std::uint64_t stored = StoredOf(s.values, key.name_);
  // Writers of a key take mu, so they never overlap one another; readers see `seen_` cleared
  // while `stored_` is rewritten (Key::Kept).
  key.seen_.store(0, std::memory_order_relaxed);
  // Orders the cleared seen_ before the new stored_; otherwise another thread could see the new
  // value paired with the old count.
  std::atomic_thread_fence(std::memory_order_release);
  key.stored_.store(stored, std::memory_order_relaxed);
  // Still under the lock and after EnsureLoaded, which may raise the count itself, so the count
  // matches exactly the value stored above.
  key.seen_.store(PrefsAccess::Changes(), std::memory_order_release);
  return IntOf(stored, def);
}
float Prefs::GetFloat(const std::string& key, float def) { return GetTyped<float>(key, def); }
void Prefs::SetString(const std::string& key, const std::string& value) { SetValue(key, value); }
void Prefs::SetInt(const std::string& key, int value) { SetValue(key, value); }
void Prefs::SetFloat(const std::string& key, float value) { SetValue(key, value); }

bool Prefs::HasKey(const std::string& key) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  EnsureLoaded(s);
  return s.values.count(key) != 0;
}

void Prefs::DeleteKey(const std::string& key) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  EnsureLoaded(s);
  s.values.erase(key);
  Changed(s);
}

void Prefs::DeleteAll() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  // Marked loaded without reading the file; otherwise the next access would load the old values
  // back. The file itself keeps them until Save.
  s.loaded = true;
  s.values.clear();
  Changed(s);
}

// The values are copied under mu, which is released before the disk work so that other callers do
// not wait for it. writeMu is held from the copy to the rename, so an older copy cannot overwrite
// a newer one.
bool Prefs::Save() {
  auto& s = S();
  std::lock_guard<std::mutex> writeLock(s.writeMu);
  nlohmann::json values = nlohmann::json::object();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    EnsureLoaded(s);
    for (const auto& [key, v] : s.values) {
      if (const int* i = std::get_if<int>(&v)) values[key] = {{"i", *i}};
      else if (const float* f = std::get_if<float>(&v)) values[key] = {{"f", FloatText(*f)}};
      else values[key] = {{"s", std::get<std::string>(v)}};
    }
  }
  const nlohmann::json doc = {{"version", 1}, {"values", std::move(values)}};
  // Texts that are not valid UTF-8 are written with U+FFFD in place of the bad bytes.
  const std::string text = doc.dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
  const std::string path = PathNow();
  std::string error;
  if (!WriteAtomically(path, text, error)) {
    EngineLog::Error("Prefs: cannot save " + path + ": " + error);
    return false;
  }
  return true;
}

// Drops changes that were not saved. It takes writeMu as well because LoadFile deletes the
// temporary file, which a running Save may still be writing.
void Prefs::Reload() {
  auto& s = S();
  std::lock_guard<std::mutex> writeLock(s.writeMu);
  std::lock_guard<std::mutex> lock(s.mu);
  LoadFile(PathNow(), s.values);
  s.loaded = true;
  Changed(s);
}

std::string Prefs::FilePath() { return PathNow(); }

}  // namespace platform
