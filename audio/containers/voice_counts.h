// The voices an event has sounding on each scene object, keyed by the object's instance id (not
// the object: one destroyed before its sounds end must still give its count back). A count
// saturates at 255, as the authored limits are bytes.
//
// Few objects sound one event at once, so the counts are a small flat list searched in turn: once
// it has grown to the objects sounding together, counting a play allocates nothing.
//
// Thread-safety: main thread only, like the events that own one. Nothing here fails.
#pragma once

#include <cstdint>
#include <vector>

namespace Sonivo {

class VoiceCounts {
 public:
  void Add(int objectId) {
    if (Entry* e = Find(objectId)) {
      if (e->count < 255) ++e->count;
      return;
    }
    counts_.push_back({objectId, 1});
  }
  void Remove(int objectId) {
    Entry* e = Find(objectId);
    if (!e) return;
    if (--e->count > 0) return;
    // Order means nothing: the last entry takes the freed place.
    *e = counts_.back();
    counts_.pop_back();
  }
  int Of(int objectId) const {
    for (const Entry& e : counts_)
      if (e.objectId == objectId) return e.count;
    return 0;
  }
  int Total() const {
    int sum = 0;
    for (const Entry& e : counts_) sum += e.count;
    return sum;
  }

 private:
  struct Entry {
    int objectId;
    std::uint8_t count;  // 1-255: an entry whose count reaches 0 is removed
  };
  Entry* Find(int objectId) {
    for (Entry& e : counts_)
      if (e.objectId == objectId) return &e;
    return nullptr;
  }
  std::vector<Entry> counts_;
};

}  // namespace Sonivo
