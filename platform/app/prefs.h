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
// second one serialises file writes, which run outside the value lock).
#pragma once

#include <string>

namespace platform {

class Prefs {
 public:
  Prefs() = delete;

  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static int GetInt(const std::string& key, int defaultValue = 0);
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
};

}  // namespace platform
