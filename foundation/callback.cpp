/*
 * Makes each lambda id from the next value of one shared atomic counter.
 */
#include "foundation/callback.h"

namespace Core {
namespace {
struct LambdaTag {};
}  // namespace

CallBackFunctionId CallBackFunctionId::Unique() {
  static std::atomic<std::uint64_t> next{1};
  const std::uint64_t n = next.fetch_add(1, std::memory_order_relaxed);
  CallBackFunctionId id;
  // Keeps a pointer's id with equal bytes from matching.
  id.type_ = &typeid(LambdaTag);
  std::memcpy(id.bytes_.data(), &n, sizeof(n));
  return id;
}

}  // namespace Core
