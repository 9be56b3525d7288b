// Loads the game code into the hot-update runtime: the three metadata images for ahead-of-time
// generic code, then the three game assemblies in their fixed order. LauncherUtils forwards its
// LoadAOTAssemblyDll / LoadGameAssemblyDll here.
//
// Every payload file is read once (PayloadTrust::Read): the bytes whose digest was checked are
// the bytes that are unpacked or loaded, so a file changed after the check never runs.
//
// LoadAOTAssemblyDll reads "plugins/quillon_aot_{0,1,2}_dll.bytes" in that order; each image that
// exists, passes the digest check and unpacks is loaded in super-set mode. A missing, refused or
// broken image is logged and counted like a loaded one; `completed` runs once all three are
// counted.
//
// LoadGameAssemblyDll reads the bundles of "Protobuf-Classes", "Protobuf-Serializer" and
// "Quillon-Demo" (in bundle mode from the checked bytes in memory; otherwise from the built-in
// resources); once all three have arrived they are loaded in that order and `completed` gets the type
// "Main" of the last. The game starts only when all three load: a missing, refused or unloadable
// assembly, or a last one without "Main", logs an error, loads nothing after it and never runs
// `completed`.
//
// Ownership: each call keeps its own state until its last answer. Thread-safety: main thread only.
#pragma once

#include <array>
#include <string>

#include "foundation/callback.h"
#include "platform/hotupdate/hot_update.h"

class AssemblyLoader {
 public:
  AssemblyLoader() = delete;

  static constexpr std::array<const char*, 3> kGameAssemblies = {
      "Protobuf-Classes", "Protobuf-Serializer", "Quillon-Demo"};
  // "plugins/quillon_aot_" + index + "_dll.bytes"
  static std::string AOTImagePath(int index);
  // "Plugins/" + name + ".bytes" in lower case
  static std::string GameAssemblyPath(const std::string& name);

  static void LoadAOTAssemblyDll(Core::CallBack<> completed);
  static void LoadGameAssemblyDll(Core::CallBack<platform::HotType> completed);
};
