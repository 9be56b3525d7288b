// The voices an event has sounding on each scene object, keyed by the object's instance id (not
// the object: one destroyed before its sounds end must still give its count back). A count
// saturates at 255, as the authored limits are bytes.
//
// Thread-safety: main thread only, like the events that own one. Nothing here fails.
#pragma once

#include <cstdint>
#include <map>

namespace Sonivo {

class VoiceCounts {
 public:
  void Add(int objectId) {
    std::uint8_t& n = counts_[objectId];
    if (n < 255) ++n;
  }
  void Remove(int objectId) {
    const auto it = counts_.find(objectId);
    if (it == counts_.end()) return;
    if (it->second > 0) --it->second;
    if (it->second == 0) counts_.erase(it);
  }
  int Of(int objectId) const {
    const auto it = counts_.find(objectId);
    return it == counts_.end() ? 0 : it->second;
  }
  int Total() const {
    int sum = 0;
    for (const auto& entry : counts_) sum += entry.second;
    return sum;
  }

 private:
  std::map<int, std::uint8_t> counts_;
};

}  // namespace Sonivo
