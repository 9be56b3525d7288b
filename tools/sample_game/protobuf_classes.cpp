// Sample game assembly 1: the message classes the other two build on.
#include <string>

#include "platform/hotupdate/hot_update_abi.h"

namespace sample_game {

// Used by the serializer and the game; resolved at load time through the global symbol scope.
std::string MessageTypeName(int id) { return id == 1 ? "LoginRequest" : "Unknown"; }

}  // namespace sample_game

extern "C" __attribute__((visibility("default"))) int hot_register(const rt_hot_registrar* r) {
  return (r == nullptr || r->abi_version != RT_HOT_ABI_VERSION) ? RT_HOT_ABI_MISMATCH : RT_HOT_OK;
}
