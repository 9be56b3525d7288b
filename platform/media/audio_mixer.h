// The engine's audio mixer: groups found by path ("Master/SFX/UI"), exposed float parameters,
// named snapshots, and a log of every parameter write and snapshot transition (with the frame and
// the time) that tests read instead of listening.
//
// A group's gain is 10^(dB / 20) of its volume in dB (0 dB by default); a parameter exposed for a
// group's volume moves that volume when it is written. Groups are made with their parents
// ("Master/SFX/UI" makes "Master" and "Master/SFX" as well); the first group made is the root.
//
// Ownership: mixers are shared values (std::shared_ptr); a mixer owns its groups and snapshots,
// and a group keeps a weak link to its mixer, so a source holding a group does not keep the mixer
// alive. Thread-safety: main thread only. Failure: unknown names answer false or null.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class AudioMixer;

class AudioMixerGroup {
 public:
  AudioMixerGroup(std::weak_ptr<AudioMixer> mixer, std::string path, std::shared_ptr<AudioMixerGroup> parent);

  // The last path segment ("UI" for "Master/SFX/UI") and the whole path.
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  const std::shared_ptr<AudioMixerGroup>& parent() const { return parent_; }
  std::shared_ptr<AudioMixer> audioMixer() const { return mixer_.lock(); }

  float volumeDb() const { return volumeDb_; }
  void SetVolumeDb(float db) { volumeDb_ = db; }
  // This group's linear gain times that of every group above it.
  float PathGain() const;

 private:
  std::weak_ptr<AudioMixer> mixer_;
  std::string path_;
  std::string name_;
  std::shared_ptr<AudioMixerGroup> parent_;
  float volumeDb_ = 0;
};

class AudioMixerSnapshot {
 public:
  AudioMixerSnapshot(std::weak_ptr<AudioMixer> mixer, std::string name)
      : mixer_(std::move(mixer)), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  // Recorded in the mixer's log; nothing when the mixer is gone.
  void TransitionTo(float timeToReach);

 private:
  std::weak_ptr<AudioMixer> mixer_;
  std::string name_;
};

class AudioMixer : public std::enable_shared_from_this<AudioMixer> {
 public:
  static std::shared_ptr<AudioMixer> Create(std::string name);

  const std::string& name() const { return name_; }

  // Makes the group at `path` (and its missing parents); an existing one is answered as it is.
  std::shared_ptr<AudioMixerGroup> AddGroup(std::string_view path);
  // The group whose path is exactly `subPath` first, then those whose path begins with
  // subPath + "/", in the order they were made.
  std::vector<std::shared_ptr<AudioMixerGroup>> FindMatchingGroups(std::string_view subPath) const;
  // Renewed, from one count for the whole process, whenever a group is made (groups are never
  // removed): an equal stamp means the same mixer with the same groups, so what a path lookup
  // answered still holds.
  std::uint64_t groupsStamp() const { return groupsStamp_; }

  // Exposes `parameter` with its starting value; with a group, the parameter is that group's
  // volume in dB. Exposing a name again replaces it.
  void ExposeParameter(std::string parameter, float value, std::shared_ptr<AudioMixerGroup> group = nullptr);
  // False (and nothing logged) for a parameter that is not exposed.
  bool SetFloat(std::string_view parameter, float value);
  bool GetFloat(std::string_view parameter, float& value) const;
  bool ClearFloat(std::string_view parameter);

  std::shared_ptr<AudioMixerSnapshot> AddSnapshot(std::string name);
  std::shared_ptr<AudioMixerSnapshot> FindSnapshot(std::string_view name) const;

  struct Write {
    int frame;
    float time;          // scaled game time
    std::string target;  // the parameter, or the snapshot for a transition
    float value;         // the value, or the transition time
    bool snapshot;
  };
  const std::vector<Write>& writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }
  // The last value written to `parameter` through SetFloat, if any.
  std::optional<float> LastWrite(std::string_view parameter) const;

 private:
  friend class AudioMixerSnapshot;
  explicit AudioMixer(std::string name) : name_(std::move(name)) {}
  struct Parameter {
    std::string name;
    float value;
    float initial;
    std::shared_ptr<AudioMixerGroup> group;
  };
  Parameter* Find(std::string_view parameter);
  void Record(std::string target, float value, bool snapshot);

  static std::uint64_t NextStamp();

  std::string name_;
  std::vector<std::shared_ptr<AudioMixerGroup>> groups_;
  std::uint64_t groupsStamp_ = NextStamp();
  std::vector<Parameter> parameters_;
  std::vector<std::shared_ptr<AudioMixerSnapshot>> snapshots_;
  std::vector<Write> writes_;
};

}  // namespace platform
