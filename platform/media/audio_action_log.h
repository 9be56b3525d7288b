// The engine's audio action log: one entry per action of an audio source (Play, PlayOneShot,
// Stop, Pause, UnPause, Mute, UnMute, End), so that tests check what sounded, when and how loud,
// on exact state rather than on audio output.
//
// Ownership: the log keeps copies (names, not references). Thread-safety: main thread only, like
// the sources that write it. Recording is on from the start (tests and in-process drivers read the
// log); a process that never reads it (the client runner) turns it off, and then sources write
// nothing and pay nothing for it. Failure: none; the log keeps the last kMaxEntries entries (a new
// entry then takes the place of the oldest), so a long real-time run cannot grow it without end
// and a full log costs no more per entry than a filling one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct AudioAction {
  int frame;
  float time;          // scaled game time
  int sourceId;        // the source component's instance id
  std::string source;  // the source's object name
  std::string action;
  std::string clip;    // the clip's name, empty without one
  int position;        // sample position at the action
  float volume;
};

class AudioActionLog {
 public:
  static constexpr std::size_t kMaxEntries = 100000;
  AudioActionLog() = delete;

  static void SetRecording(bool on) { recording_ = on; }
  // Inline: every source action asks, and most processes that care about speed answer no.
  static bool Recording() { return recording_; }
  // Keeps `entry` (also while recording is off: an explicit entry is always kept).
  static void Add(AudioAction entry);
  // The entries kept, oldest first (a copy).
  static std::vector<AudioAction> Entries();
  // The entries of one action ("Play", ...), in order.
  static std::vector<AudioAction> Of(const std::string& action);
  static void Clear();

 private:
  static inline bool recording_ = true;  // main thread only
};

}  // namespace platform
