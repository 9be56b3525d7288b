// The engine's preference store: typed values by key, kept in one file in the app data folder
// (App::persistentDataPath() + "/prefs.json").
//
// The file is read on first use (or by Reload). Set/Delete change memory only; Save writes the
// whole store to "prefs.json.tmp", flushes it to disk and renames it over "prefs.json", so a crash
// or a torn write at any moment leaves either the old or the new file, never a mix. A leftover
// temporary file is ignored (and removed) on load. A file that cannot be parsed is treated as
// empty with an engine error line; it is replaced only by the next Save.
//
// A key holds one value of one type; setting another type replaces it. A getter of another type
// than the stored one answers its default (ints and floats do not convert into each other).
//
// Thread-safety: every operation may be called from any thread (a mutex guards the values; a
// second one serialises file writes, which run outside the value lock). A Key may be read from
// several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

class Prefs {
 public:
  Prefs() = delete;

  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static int GetInt(const std::string& key, int defaultValue = 0);
  // A key read again and again (a switch read on every play). A read through it answers what
  // GetInt(name) answers at that moment; while nothing in the store has changed since the key
  // last looked (every Set, Delete and Reload of any key is a change, and so is the first
  // load), it answers from what it saw then, without the lock or a hash. Keys live as long as
  // their readers like; the store does not know them.
  class Key {
   public:
    explicit Key(std::string name) : name_(std::move(name)) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    const std::string& name() const { return name_; }

   private:
    friend class Prefs;
    // What the key saw, when it saw the store at change count `now` and read a whole pair.
    bool Kept(std::uint64_t now, std::uint64_t& stored) const {
      // A sequence lock on the two words: `seen_` is cleared while `stored_` is rewritten, so a
      // reader that finds the same non-zero count before and after read a whole pair.
      const std::uint64_t seen = seen_.load(std::memory_order_acquire);
      if (seen != now) return false;
      stored = stored_.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      return seen_.load(std::memory_order_relaxed) == seen;
    }
    const std::string name_;
    // What the key saw, for the store's change count `seen_` (0: nothing yet, or being
    // rewritten): the kind of the stored value in the high half, an int's bits in the low half.
    mutable std::atomic<std::uint64_t> seen_{0};
    mutable std::atomic<std::uint64_t> stored_{0};
  };
  // Inline: while the store is unchanged, a read is four loads and two compares (no call).
  static int GetInt(const Key& key, int defaultValue = 0) {
    std::uint64_t stored = 0;
    if (key.Kept(changes_.load(std::memory_order_acquire), stored)) return IntOf(stored, defaultValue);
    return GetIntAndKeep(key, defaultValue);
  }
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
  static void SetString(const std::string& key, const std::string& value);
  static void SetInt(const std::string& key, int value);
  static void SetFloat(const std::string& key, float value);
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Writes the store atomically; false (with an engine error line) when the file cannot be
  // written, in which case the previous file stays as it was.
  static bool Save();

  // Drops unsaved changes and reads the file again from the current app data folder.
  static void Reload();
  // The file the store reads and writes now.
  static std::string FilePath();

 private:
  // A Key's stored word: the kind of the stored value in the high half (kIntKind for an int),
  // an int's bits in the low half.
  static constexpr std::uint64_t kIntKind = 1;
  static int IntOf(std::uint64_t stored, int def) {
    return stored >> 32 == kIntKind ? static_cast<int>(static_cast<std::uint32_t>(stored)) : def;
  }
  friend struct PrefsAccess;
  // The read under the lock, which renews what the key saw.
  static int GetIntAndKeep(const Key& key, int defaultValue);
  // Counts the changes of the values (and the first load): written under the store's lock, read
  // by Keys without it. Starts at 1, as a Key's 0 means "nothing seen".
  static std::atomic<std::uint64_t> changes_;
};

}  // namespace platform
