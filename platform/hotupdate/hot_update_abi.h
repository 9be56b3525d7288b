// The C entry point through which a game assembly announces its types to the hot-update runtime.
//
// Every game assembly (a shared library loaded from its bytes) may export
//
//   extern "C" int hot_register(const rt_hot_registrar* registrar);
//
// The runtime calls it once, right after the library is loaded. The library first checks
// registrar->abi_version (it answers RT_HOT_ABI_MISMATCH for a version it was not built for) and
// then calls registrar->add_type once per type it offers. add_type answers 0 on success and
// non-zero for a null or empty name, a null factory or a name already added to this assembly.
// The library answers 0 when it has registered everything.
//
// A factory adds a new instance of its type to the given scene object (through
// SceneObject::AddComponent) and answers it, or null when the object refused it.
//
// Thread-safety: hot_register runs on the thread that loads the assembly; add_type is only valid
// during that call.
#pragma once

#include <cstdint>

namespace platform {
class Component;
class SceneObject;
}  // namespace platform

extern "C" {

#define RT_HOT_ABI_VERSION 1u
#define RT_HOT_OK 0
#define RT_HOT_ABI_MISMATCH 1

typedef platform::Component* (*rt_hot_factory)(platform::SceneObject* target);

struct rt_hot_registrar {
  std::uint32_t abi_version;
  void* context;
  int (*add_type)(void* context, const char* name, rt_hot_factory factory);
};

typedef int (*rt_hot_register_fn)(const rt_hot_registrar* registrar);
}
