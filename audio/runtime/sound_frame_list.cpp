#include "audio/runtime/sound_frame_list.h"

#include <typeinfo>

#include "platform/engine/destruction_count.h"

namespace Sonivo {

void SoundFrameList::Add(SoundClipInstance* instance) {
  if (!instance) return;
  const bool watched = typeid(*instance) == typeid(SoundClipInstance);
  platform::AudioSource* source = watched ? instance->FrameSource() : nullptr;
  instance->frameSlot_ = refs_.size();
  refs_.emplace_back(instance);
  // A new entry is sound as it is made: it does not need the others checked.
  entries_.push_back({instance, watched});
  watches_.push_back({source, instance->TimeSamples});
}

void SoundFrameList::Remove(SoundClipInstance* instance) {
  if (!instance) return;
  std::size_t slot = instance->frameSlot_;
  if (slot >= refs_.size() || !refs_[slot].Is(instance)) {
    // Not where it was put (it was never listed, or listed twice): look for it.
    slot = 0;
    while (slot < refs_.size() && !refs_[slot].Is(instance)) ++slot;
    if (slot == refs_.size()) return;
  }
  instance->frameSlot_ = SoundClipInstance::kNoSlot;
  refs_[slot] = {};
  entries_[slot] = {nullptr, false};
  watches_[slot].source = nullptr;
  ++holes_;
  if (!inPass_ && holes_ * 2 > refs_.size()) Compact();
}

void SoundFrameList::Compact() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < refs_.size(); ++i) {
    // Removed places go, and gone entries too (destroyed without a word: never removed).
    SoundClipInstance* instance = refs_[i].Get();
    if (!instance) continue;
    if (kept != i) {
      refs_[kept] = std::move(refs_[i]);
      entries_[kept] = entries_[i];
      watches_[kept] = watches_[i];
    }
    instance->frameSlot_ = kept;
    ++kept;
  }
  refs_.resize(kept);
  entries_.resize(kept);
  watches_.resize(kept);
  holes_ = 0;
}

void SoundFrameList::Clear() {
  for (auto& ref : refs_)
    if (auto* instance = ref.Get()) instance->frameSlot_ = SoundClipInstance::kNoSlot;
  holes_ = 0;
  refs_.clear();
  entries_.clear();
  watches_.clear();
  checkedAt_ = ~std::uint64_t{0};
}

void SoundFrameList::Check() {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    e.instance = refs_[i].Get();
    // The instance is live: its own reference to its source says whether the source is.
    watches_[i].source = e.instance && e.watched ? e.instance->FrameSource() : nullptr;
  }
  checkedAt_ = platform::DestructionCount();
}

void SoundFrameList::Update() {
  // Only a call into an instance (and what it calls back) can destroy objects during the pass.
  auto recheck = [this] {
    if (platform::DestructionCount() != checkedAt_) Check();
  };
  recheck();
  inPass_ = true;
  const std::size_t n = watches_.size();
  // Read again after every call out: the lists may have grown, shrunk or moved.
  Watch* watches = watches_.data();
  std::size_t size = n;
  for (std::size_t i = 0; i < n && i < size; ++i) {
    if (platform::AudioSource* source = watches[i].source) {
      const int now = source->timeSamples();
      const bool playing = source->isPlaying();
      // Nothing to tell: still playing forward, or paused.
      if (playing ? now >= watches[i].last : source->isPaused()) {
        watches[i].last = now;
        continue;
      }
      SoundClipInstance* instance = entries_[i].instance;
      instance->UpdatePlayingStatusFrom(watches[i].last);  // may add or remove entries, or destroy objects
      recheck();
      watches = watches_.data();
      size = watches_.size();
      if (i < size && entries_[i].instance == instance) watches[i].last = now;
      continue;
    }
    const Entry& e = entries_[i];
    if (e.instance && !e.watched) {
      e.instance->UpdatePlayingStatus();
      recheck();
      watches = watches_.data();
      size = watches_.size();
    }
  }
  inPass_ = false;
  if (holes_ * 2 > refs_.size()) Compact();
}

}  // namespace Sonivo
