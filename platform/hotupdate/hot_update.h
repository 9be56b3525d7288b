// The hot-update runtime: runs the game code that the launcher downloads or finds in the package.
//
// Game assemblies are native shared libraries carried as bytes. LoadAssembly writes the bytes to
// an anonymous memory file, seals it against every later change (so what was checked is what
// runs), and loads it from /proc/self/fd with RTLD_NOW | RTLD_GLOBAL: a later assembly may use the
// symbols of the earlier ones, so assemblies must be loaded in dependency order, and a missing
// symbol fails the load at once instead of on first call. The library then announces its types
// through its "hot_register" entry point (platform/hot_update_abi.h); GetType looks a name up in
// that assembly's table. Nothing is ever unloaded: types handed out stay valid for the process.
//
// Metadata images for ahead-of-time generic code are validated and recorded:
//
//   offset 0  4 bytes  "RTAO"
//          4  uint32   format version, 1 (little-endian)
//          8  uint16   length N of the image's assembly name
//         10  N bytes  assembly name (UTF-8, non-empty)
//     10 + N  rest     image body (kept as it is)
//
// Failures: a bad image answers its error code and records nothing; a bad assembly (empty bytes,
// not a loadable library, an unresolved symbol, a failing or mismatched hot_register) answers
// null with the reason in *error, and the runtime keeps no trace of it. Nothing here throws for
// bad bytes.
//
// Thread-safety: every operation may be called from any thread (one lock guards the tables;
// loading runs the library's constructors under it, so they must not call back into the runtime).
// Ownership: the runtime owns every Assembly it answers, for the life of the process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/hotupdate/hot_update_abi.h"

namespace platform {

class Component;
class SceneObject;

enum class HomologousImageMode { Consistent = 0, SuperSet = 1 };

enum class LoadImageErrorCode {
  OK = 0,
  BAD_IMAGE_FORMAT,       // too short, wrong magic, empty or truncated name
  UNSUPPORTED_VERSION,    // a format version other than 1
  AOT_ASSEMBLY_DUPLICATE, // an image for the same assembly name was loaded before
};

struct MetadataImage {
  std::string assemblyName;
  HomologousImageMode mode;
  std::size_t size;  // bytes of the whole image
};

class Assembly;

// A type of a loaded assembly; a plain value that stays valid for the process.
class HotType {
 public:
  HotType() = default;
  const std::string& name() const { return name_; }
  const Assembly* assembly() const { return assembly_; }
  bool valid() const { return factory_ != nullptr; }
  // Adds a new instance to `target`; null for an invalid type, a null or destroyed target.
  Component* AddTo(SceneObject* target) const;

 private:
  friend class Assembly;
  HotType(const Assembly* assembly, std::string name, rt_hot_factory factory)
      : assembly_(assembly), name_(std::move(name)), factory_(factory) {}
  const Assembly* assembly_ = nullptr;
  std::string name_;
  rt_hot_factory factory_ = nullptr;
};

class Assembly {
 public:
  const std::string& name() const { return name_; }
  // An invalid HotType when the assembly registered no type of that name (names are exact).
  HotType GetType(const std::string& typeName) const;
  std::vector<std::string> TypeNames() const;

 private:
  friend class HotUpdate;
  friend struct HotRegistration;
  Assembly() = default;
  // constant after loading
  std::string name_;
  void* handle_ = nullptr;
  std::map<std::string, rt_hot_factory> types_;
};

class HotUpdate {
 public:
  HotUpdate() = delete;

  static LoadImageErrorCode LoadMetadataForAOTAssembly(std::span<const std::uint8_t> image,
                                                       HomologousImageMode mode);
  static std::vector<MetadataImage> LoadedMetadata();

  // `name` names the assembly in logs and in the memory file. Null on failure (see above).
  static const Assembly* LoadAssembly(std::span<const std::uint8_t> bytes, const std::string& name,
                                      std::string* error = nullptr);
  static std::vector<const Assembly*> LoadedAssemblies();

  // Builds a metadata image of the format above (the project's build and tests use it).
  static std::vector<std::uint8_t> MakeMetadataImage(const std::string& assemblyName,
                                                     std::span<const std::uint8_t> body);
};

}  // namespace platform
