// One bundle known to the resource manager: the loaded engine bundle (or none), the holders of the
// bundles it depends on, its expiry and its reference count.
//
// Ownership: holders are shared. The resource manager's bundle table owns every registered
// holder; a holder also keeps each entry of its Dependencies alive, and each such entry carries
// one reference (RefCount) on that holder until the dependent holder is released.
// Thread-safety: main thread only (plain fields, as the game code and the audio middleware set
// RefCount directly).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class AssetBundle;
}

namespace Core {

class ResourceHolder {
 public:
  ResourceHolder(std::shared_ptr<platform::AssetBundle> bundle, std::int32_t expirationTime)
      : Bundle(std::move(bundle)), ExpirationTime(expirationTime) {}

  // True when nothing references the holder and its expiry has passed: RefCount <= 0 and
  // 0 <= ExpirationTime < now (seconds on the server-synchronised clock).
  bool IsUnusedAndExpired() const;
  bool IsUnusedAndExpired(std::int32_t nowSeconds) const {
    return RefCount <= 0 && ExpirationTime >= 0 && ExpirationTime < nowSeconds;
  }

  // Null while loading, after a failed load and after unloading.
  std::shared_ptr<platform::AssetBundle> Bundle;
  // The holders this one depends on (empty: none); each entry carries one reference on it.
  std::vector<std::shared_ptr<ResourceHolder>> Dependencies;
  // Seconds on the server-synchronised clock: -1 never expires, 0 expires at once.
  std::int32_t ExpirationTime;
  std::int32_t RefCount = 0;
};

using ResourceHolderPtr = std::shared_ptr<ResourceHolder>;

}  // namespace Core
