// SoundFrameList: the frame driver's record of the live sound instances, in the order they
// registered: a weak reference to each instance (what the sound setting and the listings walk),
// and beside it one small contiguous entry per instance (the instance, its source, the position
// seen last) that the per-frame pass reads.
//
// Why: the pass looks at every sounding instance every frame, and most frames nothing happens to
// it. Reading the source through the instance (and checking both weak references) touches four
// separate blocks of memory per instance; the entry touches its source only. The raw pointers in
// the entries are trusted only while no engine object has been destroyed since they were last
// checked against the weak references (platform/engine/destruction_count.h); otherwise the pass
// checks them again first.
//
// A plain SoundClipInstance (the exact type) is watched through its entry: its UpdatePlayingStatus
// runs only on a frame where its source went back (a loop) or stopped, with the position seen the
// frame before, which is what it would have read itself. Every other kind (the loop chain, a
// test's kind) gets its own UpdatePlayingStatus every frame.
//
// Removal: each instance remembers its place in the list (its frame slot), so a removal empties
// that place instead of searching and moving the list; the emptied places are closed up, order
// kept, once they are half the list, after a pass, or when the list is read (never during a pass,
// which goes by index). Ending many sounds
// at once so costs each one a constant, not a walk of the others.
//
// Ownership: none of the instances or sources (engine components); weak references and pointers
// checked as above. Thread-safety: main thread only. Failure: none; a gone instance or source is
// skipped, and dropped on the next removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/model/event_instance_kinds.h"

namespace Sonivo {

class SoundFrameList {
 public:
  void Add(SoundClipInstance* instance);
  // Drops the instance (the others keep their order).
  void Remove(SoundClipInstance* instance);
  void Clear();
  // The listed instances in the order they registered (no removed places).
  const std::vector<platform::Handle<SoundClipInstance>>& Refs() {
    if (holes_ != 0 && !inPass_) Compact();
    return refs_;
  }

  // The per-frame pass: the entries present when it began, by index (callbacks may add entries,
  // which wait for the next pass, or remove some).
  void Update();

 private:
  // What the pass reads for every entry, kept small so that a thousand fit in a few pages.
  struct Watch {
    platform::AudioSource* source;  // null: gone, or the instance is not watched through it
    int last;                       // the position seen at the last pass
  };
  struct Entry {
    SoundClipInstance* instance;  // null: gone
    bool watched;                 // a plain SoundClipInstance, checked through its source
  };
  void Check();
  // Closes up the removed places, keeping the order, and tells each instance its new slot.
  void Compact();

  std::vector<platform::Handle<SoundClipInstance>> refs_;  // an empty reference: a removed place
  std::vector<Entry> entries_;
  std::vector<Watch> watches_;
  std::uint64_t checkedAt_ = ~std::uint64_t{0};  // the destruction count when the entries were checked
  std::size_t holes_ = 0;                          // removed places not closed up yet
  bool inPass_ = false;                            // Update runs: places keep their indexes
};

}  // namespace Sonivo
