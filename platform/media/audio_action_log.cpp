/*
 * Stores audio actions in one process-wide ring that grows to its limit and then overwrites in
 * place. Readers walk it from the oldest entry and receive copies.
 */
#include "platform/media/audio_action_log.h"

namespace platform {

namespace {
// The entries in a ring: filled in order up to kMaxEntries, then `oldest` walks over them.
struct Ring {
  std::vector<AudioAction> items;
  // Stays 0 until the ring is full, so the second loop of InOrder then has nothing to visit.
  std::size_t oldest = 0;

  template <class F>
  void InOrder(F&& fn) const {
    for (std::size_t i = oldest; i < items.size(); ++i) fn(items[i]);
    for (std::size_t i = 0; i < oldest; ++i) fn(items[i]);
  }
};

Ring& Log() {
  static Ring* log = new Ring();  // never destroyed
  return *log;
}
}  // namespace


void AudioActionLog::Add(AudioAction entry) {
  auto& log = Log();
  if (log.items.size() < kMaxEntries) {
    log.items.push_back(std::move(entry));
    return;
  }
  log.items[log.oldest] = std::move(entry);
  // After slot 99999 the index wraps to 0.
  log.oldest = (log.oldest + 1) % kMaxEntries;
}

std::vector<AudioAction> AudioActionLog::Entries() {
  std::vector<AudioAction> out;
  out.reserve(Log().items.size());
  Log().InOrder([&](const AudioAction& e) { out.push_back(e); });
  return out;
}

std::vector<AudioAction> AudioActionLog::Of(const std::string& action) {
  std::vector<AudioAction> out;
  Log().InOrder([&](const AudioAction& e) {
    if (e.action == action) out.push_back(e);
  });
  return out;
}

void AudioActionLog::Clear() {
  // Both must be reset together: a leftover `oldest` would send InOrder past the end of the
  // emptied vector.
  Log().items.clear();
  Log().oldest = 0;
}

}  // namespace platform
