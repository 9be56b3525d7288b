/*
 * Loads shared libraries from memory and keeps a list of metadata images. LoadAssembly puts the
 * bytes into a sealed memory file, opens it with dlopen and lets the library's hot_register add
 * named factories, which GetType looks up and HotType::AddTo calls. Metadata loading only checks a
 * header and records name, mode and size; MakeMetadataImage writes the same layout. Both lists
 * last for the process and share one mutex.
 */
#include "platform/hotupdate/hot_update.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/log.h"
#include "platform/engine/scene_object.h"

namespace platform {

namespace {

constexpr std::uint8_t kImageMagic[4] = {'R', 'T', 'A', 'O'};
constexpr std::uint32_t kImageVersion = 1;
// Four magic bytes, four of version and two of name length, the numbers with their low byte first.
// The name follows, then the body.
constexpr std::size_t kImageHeader = 10;

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}
// guarded by Mu()
std::vector<MetadataImage>& Images() {
  static std::vector<MetadataImage> images;
  return images;
}
// guarded by Mu(); never shrinks: a loaded library stays loaded.
std::vector<std::unique_ptr<Assembly>>& Assemblies() {
  // Held by pointer so that an Assembly keeps its address when the vector grows; callers and
  // HotType values refer to it.
  static std::vector<std::unique_ptr<Assembly>> list;
  return list;
}

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// Closes the descriptor unless it was released. The descriptor of a loaded assembly stays open
// for the process: the loader knows a library by its path, and a closed number would be handed
// to the next memory file, whose "/proc/self/fd/N" would then answer the old library.
struct Fd {
  int fd = -1;
  // Leaves -1 behind, which makes the destructor skip the close.
  int release() { return std::exchange(fd, -1); }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A write may take fewer bytes than offered: if 4 of 10 are taken, the next pass offers the
// remaining 6 from offset 4. An interrupted write is simply repeated.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string MemfdName(const std::string& name) {
  // memfd names are limited to 249 bytes; they only show in /proc.
  std::string out = name.empty() ? "hot-assembly" : name.substr(0, 200);
  for (char& c : out)
    if (c == '/') c = '_';
  return out;
}

}  // namespace

// Carries the Assembly through the C callback's untyped context pointer. It is a local of
// LoadAssembly, so a library must add its types before hot_register returns and must not keep the
// pointer.
struct HotRegistration {
  Assembly* assembly;
  static int AddType(void* context, const char* name, rt_hot_factory factory) {
    auto* self = static_cast<HotRegistration*>(context);
    if (self == nullptr || name == nullptr || name[0] == '\0' || factory == nullptr) return 1;
    // A name already taken keeps its first factory, and the library gets 1 as the answer.
    return self->assembly->types_.emplace(name, factory).second ? 0 : 1;
  }
};

Component* HotType::AddTo(SceneObject* target) const {
  if (factory_ == nullptr || target == nullptr || target->IsDestroyed()) return nullptr;
  return factory_(target);
}

HotType Assembly::GetType(const std::string& typeName) const {
  auto it = types_.find(typeName);
  if (it == types_.end()) return HotType();
  return HotType(this, it->first, it->second);
}

std::vector<std::string> Assembly::TypeNames() const {
  std::vector<std::string> out;
  for (const auto& [n, f] : types_) out.push_back(n);
  return out;
}

LoadImageErrorCode HotUpdate::LoadMetadataForAOTAssembly(std::span<const std::uint8_t> image,
                                                         HomologousImageMode mode) {
  // The size is tested first, so a short image is not read past its end.
  if (image.size() < kImageHeader || std::memcmp(image.data(), kImageMagic, 4) != 0)
    return LoadImageErrorCode::BAD_IMAGE_FORMAT;
  const std::uint32_t version = std::uint32_t(image[4]) | std::uint32_t(image[5]) << 8 |
                                std::uint32_t(image[6]) << 16 | std::uint32_t(image[7]) << 24;
  if (version != kImageVersion) return LoadImageErrorCode::UNSUPPORTED_VERSION;
  // Low byte first: the bytes 5 and 1 give 5 + 256 = 261.
  const std::size_t nameLen = std::size_t(image[8]) | std::size_t(image[9]) << 8;
  // The subtraction cannot wrap, because the size was found to be at least kImageHeader above.
  if (nameLen == 0 || nameLen > image.size() - kImageHeader)
    return LoadImageErrorCode::BAD_IMAGE_FORMAT;
  std::string name(reinterpret_cast<const char*>(image.data() + kImageHeader), nameLen);
  // Held over both the search and the insertion, so that two threads cannot add the same name.
  std::lock_guard<std::mutex> lock(Mu());
  for (const auto& m : Images())
    if (m.assemblyName == name) return LoadImageErrorCode::AOT_ASSEMBLY_DUPLICATE;
  // Only the name, mode and size are recorded; the caller may free the image afterwards.
  Images().push_back(MetadataImage{std::move(name), mode, image.size()});
  return LoadImageErrorCode::OK;
}

std::vector<MetadataImage> HotUpdate::LoadedMetadata() {
  std::lock_guard<std::mutex> lock(Mu());
  return Images();
}

std::vector<std::uint8_t> HotUpdate::MakeMetadataImage(const std::string& assemblyName,
                                                       std::span<const std::uint8_t> body) {
  // The length field has two bytes, so a longer name is cut to 65535. An empty name gives an image
  // that LoadMetadataForAOTAssembly rejects.
  const std::size_t n = std::min<std::size_t>(assemblyName.size(), 0xFFFF);
  std::vector<std::uint8_t> out(kImageMagic, kImageMagic + 4);
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(kImageVersion >> (8 * i)));
  out.push_back(std::uint8_t(n));
  out.push_back(std::uint8_t(n >> 8));
  out.insert(out.end(), assemblyName.begin(), assemblyName.begin() + std::ptrdiff_t(n));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

const Assembly* HotUpdate::LoadAssembly(std::span<const std::uint8_t> bytes,
                                        const std::string& name, std::string* error) {
  if (bytes.empty()) {
    SetError(error, "LoadAssembly " + name + ": no bytes");
    return nullptr;
  }
  Fd mem;
  // Without MFD_ALLOW_SEALING the F_ADD_SEALS call below would fail.
  mem.fd = ::memfd_create(MemfdName(name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (mem.fd < 0) {
    SetError(error, "LoadAssembly " + name + ": memfd_create: " + std::strerror(errno));
    return nullptr;
  }
  if (!WriteAll(mem.fd, bytes)) {
    SetError(error, "LoadAssembly " + name + ": write: " + std::strerror(errno));
    return nullptr;
  }
  // From here the bytes the caller checked cannot change before or after the loader maps them.
  if (::fcntl(mem.fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    SetError(error, "LoadAssembly " + name + ": seal: " + std::strerror(errno));
    return nullptr;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(mem.fd);

  // Held through dlopen and hot_register, so a library's initialisers and its hot_register must
  // not call the HotUpdate functions that take this lock, which is not recursive.
  std::lock_guard<std::mutex> lock(Mu());
  ::dlerror();
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_GLOBAL
  // offers the library's symbols to those loaded later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    SetError(error, "LoadAssembly " + name + ": " + (why ? why : "dlopen failed"));
    return nullptr;
  }
  mem.release();  // loaded for good, whatever hot_register answers
  auto assembly = std::unique_ptr<Assembly>(new Assembly());
  assembly->name_ = name;
  assembly->handle_ = handle;
  // The entry point is optional: a library without it is still listed, with no types.
  if (auto* reg = reinterpret_cast<rt_hot_register_fn>(::dlsym(handle, "hot_register"))) {
    HotRegistration registration{assembly.get()};
    const rt_hot_registrar registrar{RT_HOT_ABI_VERSION, &registration, &HotRegistration::AddType};
    const int rc = reg(&registrar);
    if (rc != RT_HOT_OK) {
      // The library stays mapped (its code may be referenced already), but answers no types.
      SetError(error, "LoadAssembly " + name + ": hot_register answered " + std::to_string(rc));
      return nullptr;
    }
  }
  // Reached only after registration succeeded or was not needed, so a listed assembly has its full
  // set of types and is not changed here again.
  Assemblies().push_back(std::move(assembly));
  return Assemblies().back().get();
}

std::vector<const Assembly*> HotUpdate::LoadedAssemblies() {
  std::lock_guard<std::mutex> lock(Mu());
  std::vector<const Assembly*> out;
  // The pointers stay usable after the lock is dropped, since assemblies are not removed from the
  // list.
  for (const auto& a : Assemblies()) out.push_back(a.get());
  return out;
}

}  // namespace platform
