/*
 * Routes PlayerPrefs operations through replaceable callback fields of PlatformAPI, checking just
 * before a call through a field that something is bound. ResetToEngine fills the ten fields with
 * lambdas over platform::Prefs, and kBound runs it once during static initialisation. Integer
 * reads have a second route: while the GetInt field still holds the target list recorded by
 * ResetToEngine, they call the store directly. Replacing that field is enough to switch the route,
 * because the test is made on each read.
 */
#include "foundation/player_prefs.h"

#include "foundation/errors.h"
#include "platform/app/prefs.h"

namespace Core {
namespace {

// Returns the callback itself so the caller can invoke it in the same expression. The name only
// feeds the message: an empty Save field gives "PlatformAPI.PlayerPrefs_Save is not set".
template <typename CB>
const CB& Bound(const CB& cb, const char* name) {
  if (cb.IsEmpty()) throw InvalidOperation(std::string("PlatformAPI.") + name + " is not set");
  return cb;
}

using GetIntFn = CallBackT<int, const std::string&, int>;

// The engine store's GetInt as ResetToEngine bound it, kept so that its target list
// (PlayerPrefs::engineGetIntList_) lives on: while the field still holds that list, a read may go
// to the store without the call through the list.
GetIntFn& EngineGetInt() {
  // Keeping the list alive also protects the address comparison: if it were freed, a replacement's
  // list could be allocated at the same address and pass for the engine's.
  static GetIntFn* fn = new GetIntFn();  // read at exit too; never destroyed
  return *fn;
}

}  // namespace

// Null until ResetToEngine runs. EngineGetIntBound tests IsEmpty first, so an unset field whose
// list address is also null does not match.
const void* PlayerPrefs::engineGetIntList_ = nullptr;

// These definitions must stay above kBound: objects in one source file are initialised from top to
// bottom, and kBound's initialiser assigns to them.
CallBack<> PlatformAPI::PlayerPrefs_DeleteAll;
CallBack<const std::string&> PlatformAPI::PlayerPrefs_DeleteKey;
CallBackT<float, const std::string&, float> PlatformAPI::PlayerPrefs_GetFloat;
CallBackT<int, const std::string&, int> PlatformAPI::PlayerPrefs_GetInt;
CallBackT<std::string, const std::string&, const std::string&> PlatformAPI::PlayerPrefs_GetString;
CallBackT<bool, const std::string&> PlatformAPI::PlayerPrefs_HasKey;
CallBack<> PlatformAPI::PlayerPrefs_Save;
CallBack<const std::string&, float> PlatformAPI::PlayerPrefs_SetFloat;
CallBack<const std::string&, int> PlatformAPI::PlayerPrefs_SetInt;
CallBack<const std::string&, const std::string&> PlatformAPI::PlayerPrefs_SetString;

void PlatformAPI::ResetToEngine() {
  using platform::Prefs;
  PlayerPrefs_DeleteAll = CallBack<>::Lambda([] { Prefs::DeleteAll(); });
  PlayerPrefs_DeleteKey = CallBack<const std::string&>::Lambda([](const std::string& k) { Prefs::DeleteKey(k); });
  PlayerPrefs_GetFloat = CallBackT<float, const std::string&, float>::Lambda(
      [](const std::string& k, float d) { return Prefs::GetFloat(k, d); });
  EngineGetInt() = GetIntFn::Lambda([](const std::string& k, int d) { return Prefs::GetInt(k, d); });
  // Taken after the assignment above, which may replace the list, and taken again on each reset so
  // that the direct route works after one.
  PlayerPrefs::engineGetIntList_ = EngineGetInt().Entries().data();
  // The direct route needs this copy to report the same list address; with a different address,
  // reads would still work but go through the callback.
  PlayerPrefs_GetInt = EngineGetInt();
  PlayerPrefs_GetString = CallBackT<std::string, const std::string&, const std::string&>::Lambda(
      [](const std::string& k, const std::string& d) { return Prefs::GetString(k, d); });
  PlayerPrefs_HasKey = CallBackT<bool, const std::string&>::Lambda([](const std::string& k) { return Prefs::HasKey(k); });
  PlayerPrefs_Save = CallBack<>::Lambda([] { Prefs::Save(); });
  PlayerPrefs_SetFloat = CallBack<const std::string&, float>::Lambda(
      [](const std::string& k, float v) { Prefs::SetFloat(k, v); });
  PlayerPrefs_SetInt = CallBack<const std::string&, int>::Lambda([](const std::string& k, int v) { Prefs::SetInt(k, v); });
  PlayerPrefs_SetString = CallBack<const std::string&, const std::string&>::Lambda(
      [](const std::string& k, const std::string& v) { Prefs::SetString(k, v); });
}

namespace {
// Binds the defaults when the library loads.
const bool kBound = (PlatformAPI::ResetToEngine(), true);
}  // namespace

void PlayerPrefs::DeleteAll() { Bound(PlatformAPI::PlayerPrefs_DeleteAll, "PlayerPrefs_DeleteAll")(); }
void PlayerPrefs::DeleteKey(const std::string& key) { Bound(PlatformAPI::PlayerPrefs_DeleteKey, "PlayerPrefs_DeleteKey")(key); }
float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
  return Bound(PlatformAPI::PlayerPrefs_GetFloat, "PlayerPrefs_GetFloat")(key, defaultValue);
}
int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
  // An unset field fails this test too, so it falls through to Bound and throws instead of
  // silently reading the engine's store.
  if (EngineGetIntBound()) return platform::Prefs::GetInt(key, defaultValue);
  return Bound(PlatformAPI::PlayerPrefs_GetInt, "PlayerPrefs_GetInt")(key, defaultValue);
}
// The slow half of the inline GetInt(Key), reached when the binding test fails. A replacement
// function knows nothing of the store's keys, so it is given the plain name.
int PlayerPrefs::GetIntBound(const Key& key, int defaultValue) {
  return Bound(PlatformAPI::PlayerPrefs_GetInt, "PlayerPrefs_GetInt")(key.name(), defaultValue);
}
std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
  return Bound(PlatformAPI::PlayerPrefs_GetString, "PlayerPrefs_GetString")(key, defaultValue);
}
bool PlayerPrefs::HasKey(const std::string& key) { return Bound(PlatformAPI::PlayerPrefs_HasKey, "PlayerPrefs_HasKey")(key); }
void PlayerPrefs::Save() { Bound(PlatformAPI::PlayerPrefs_Save, "PlayerPrefs_Save")(); }
void PlayerPrefs::SetFloat(const std::string& key, float value) {
  Bound(PlatformAPI::PlayerPrefs_SetFloat, "PlayerPrefs_SetFloat")(key, value);
}
void PlayerPrefs::SetInt(const std::string& key, int value) { Bound(PlatformAPI::PlayerPrefs_SetInt, "PlayerPrefs_SetInt")(key, value); }
void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
  Bound(PlatformAPI::PlayerPrefs_SetString, "PlayerPrefs_SetString")(key, value);
}

}  // namespace Core
