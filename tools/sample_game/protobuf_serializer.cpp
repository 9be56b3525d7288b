// Sample game assembly 2: needs the classes of assembly 1, which must be loaded before it.
#include <string>

#include "platform/hotupdate/hot_update_abi.h"

namespace sample_game {

std::string MessageTypeName(int id);  // in assembly 1

std::string Describe(int id) { return "serializer:" + MessageTypeName(id); }

}  // namespace sample_game

extern "C" __attribute__((visibility("default"))) int hot_register(const rt_hot_registrar* r) {
  return (r == nullptr || r->abi_version != RT_HOT_ABI_VERSION) ? RT_HOT_ABI_MISMATCH : RT_HOT_OK;
}
