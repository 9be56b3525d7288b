// The stored-preference facade. Each PlayerPrefs operation calls the PlatformAPI function of the
// same name with the same arguments and answers its result: no caching, no implicit save. The
// functions are bound by default to the engine's preference store (platform::Prefs) and may be
// replaced at any time (tests, other stores). While GetInt is bound to the engine's store as
// ResetToEngine bound it, a read goes to the store directly (the same answer, without the call
// through the callback's target list).
//
// Failure: a PlatformAPI function set to nothing makes its facade operation raise
// InvalidOperation("PlatformAPI.<name> is not set"); exceptions of the functions reach the caller.
// Thread-safety: the PlatformAPI fields are main-thread state; replace them on the main thread.
#pragma once

#include <string>

#include "foundation/callback.h"
#include "platform/app/prefs.h"

namespace Core {

class PlatformAPI {
 public:
  PlatformAPI() = delete;

  static CallBack<> PlayerPrefs_DeleteAll;
  static CallBack<const std::string&> PlayerPrefs_DeleteKey;
  static CallBackT<float, const std::string&, float> PlayerPrefs_GetFloat;          // key, default
  static CallBackT<int, const std::string&, int> PlayerPrefs_GetInt;                // key, default
  static CallBackT<std::string, const std::string&, const std::string&> PlayerPrefs_GetString;
  static CallBackT<bool, const std::string&> PlayerPrefs_HasKey;
  static CallBack<> PlayerPrefs_Save;
  static CallBack<const std::string&, float> PlayerPrefs_SetFloat;
  static CallBack<const std::string&, int> PlayerPrefs_SetInt;
  static CallBack<const std::string&, const std::string&> PlayerPrefs_SetString;

  // Binds all ten back to the engine's preference store.
  static void ResetToEngine();
};

class PlayerPrefs {
 public:
  PlayerPrefs() = delete;

  static void DeleteAll();
  static void DeleteKey(const std::string& key);
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
  static int GetInt(const std::string& key, int defaultValue = 0);
  // A key read on every frame or play, made once (e.g. a function-local static). With the
  // engine's store bound, reads through the store's key (no lock, no hash while the store is
  // unchanged: see platform::Prefs::Key); with another function bound, calls it with the name.
  using Key = platform::Prefs::Key;
  // Inline: a read on every play costs the binding's test and the key's own loads, no call.
  static int GetInt(const Key& key, int defaultValue = 0) {
    if (EngineGetIntBound()) return platform::Prefs::GetInt(key, defaultValue);
    return GetIntBound(key, defaultValue);
  }
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static bool HasKey(const std::string& key);
  static void Save();
  static void SetFloat(const std::string& key, float value);
  static void SetInt(const std::string& key, int value);
  static void SetString(const std::string& key, const std::string& value);

 private:
  friend class PlatformAPI;
  static bool EngineGetIntBound() {
    const auto& bound = PlatformAPI::PlayerPrefs_GetInt;
    return !bound.IsEmpty() && bound.Entries().data() == engineGetIntList_;
  }
  // Through the bound function.
  static int GetIntBound(const Key& key, int defaultValue);
  // The target list of the engine store's GetInt as ResetToEngine bound it: while the field still
  // holds that list, a read may go to the store directly.
  static const void* engineGetIntList_;
};

}  // namespace Core
