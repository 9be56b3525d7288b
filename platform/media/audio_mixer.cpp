/*
 * Models a mixer as a flat list of groups linked to their parents, plus named parameters and
 * snapshots. SetFloat stores a value, passes it on to the linked group's volume and logs the
 * write; PathGain later reads those volumes up the parent chain. Snapshot transitions go to the
 * same log but change no volume or parameter.
 */
#include "platform/media/audio_mixer.h"

#include <atomic>
#include <cmath>

#include "platform/base/time.h"

namespace platform {

AudioMixerGroup::AudioMixerGroup(std::weak_ptr<AudioMixer> mixer, std::string path,
                                 std::shared_ptr<AudioMixerGroup> parent)
    : mixer_(std::move(mixer)), path_(std::move(path)), parent_(std::move(parent)) {
  const auto slash = path_.rfind('/');
  name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

float AudioMixerGroup::PathGain() const {
  float gain = 1;
  // Decibels add along the chain, so gains multiply: -20 dB on a group and -20 dB on its parent
  // give 0.1 * 0.1 = 0.01.
  for (const AudioMixerGroup* g = this; g; g = g->parent_.get()) gain *= std::pow(10.0f, g->volumeDb_ / 20.0f);
  return gain;
}

void AudioMixerSnapshot::TransitionTo(float timeToReach) {
  if (auto m = mixer_.lock()) m->Record(name_, timeToReach, true);
}

// The constructor is private, which rules out make_shared. The mixer must be held by a shared_ptr
// for weak_from_this to give groups and snapshots a working link.
std::shared_ptr<AudioMixer> AudioMixer::Create(std::string name) {
  return std::shared_ptr<AudioMixer>(new AudioMixer(std::move(name)));
}

// Stamps start at 1. Relaxed order is enough because only uniqueness matters.
std::uint64_t AudioMixer::NextStamp() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Walks the path one prefix at a time, reusing or making each group and handing it on as the next
// one's parent. "Master/SFX" looks up "Master", then "Master/SFX".
std::shared_ptr<AudioMixerGroup> AudioMixer::AddGroup(std::string_view path) {
  std::shared_ptr<AudioMixerGroup> parent;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view prefix = path.substr(0, slash);
    std::shared_ptr<AudioMixerGroup> found;
    for (const auto& g : groups_)
      if (g->path() == prefix) found = g;
    if (!found) {
      found = std::make_shared<AudioMixerGroup>(weak_from_this(), std::string(prefix), parent);
      groups_.push_back(found);
      groupsStamp_ = NextStamp();
    }
    parent = found;
    start = slash + 1;
  }
  return parent;
}

std::vector<std::shared_ptr<AudioMixerGroup>> AudioMixer::FindMatchingGroups(std::string_view subPath) const {
  std::vector<std::shared_ptr<AudioMixerGroup>> out;
  for (const auto& g : groups_)
    if (g->path() == subPath) out.push_back(g);
  for (const auto& g : groups_) {
    const std::string& p = g->path();
    // The slash test keeps "Master/SF" from matching "Master/SFX".
    if (p.size() > subPath.size() && p.compare(0, subPath.size(), subPath) == 0 && p[subPath.size()] == '/')
      out.push_back(g);
  }
  return out;
}

// The pointer goes into the vector, so it holds only until a new parameter is added.
AudioMixer::Parameter* AudioMixer::Find(std::string_view parameter) {
  for (auto& p : parameters_)
    if (p.name == parameter) return &p;
  return nullptr;
}

void AudioMixer::ExposeParameter(std::string parameter, float value, std::shared_ptr<AudioMixerGroup> group) {
  // The starting value reaches the group at once but is not logged, so LastWrite does not see it.
  if (group) group->SetVolumeDb(value);
  if (Parameter* p = Find(parameter)) {
    *p = Parameter{std::move(parameter), value, value, std::move(group)};
    return;
  }
  parameters_.push_back(Parameter{std::move(parameter), value, value, std::move(group)});
}

bool AudioMixer::SetFloat(std::string_view parameter, float value) {
  Parameter* p = Find(parameter);
  if (!p) return false;
  p->value = value;
  if (p->group) p->group->SetVolumeDb(value);
  Record(p->name, value, false);
  return true;
}

bool AudioMixer::GetFloat(std::string_view parameter, float& value) const {
  for (const auto& p : parameters_) {
    if (p.name == parameter) {
      value = p.value;
      return true;
    }
  }
  return false;
}

// Goes back to the exposed value through SetFloat, so the group's volume follows and the reset is
// logged as a write.
bool AudioMixer::ClearFloat(std::string_view parameter) {
  Parameter* p = Find(parameter);
  if (!p) return false;
  return SetFloat(parameter, p->initial);
}

std::shared_ptr<AudioMixerSnapshot> AudioMixer::AddSnapshot(std::string name) {
  if (auto s = FindSnapshot(name)) return s;
  auto s = std::make_shared<AudioMixerSnapshot>(weak_from_this(), std::move(name));
  snapshots_.push_back(s);
  return s;
}

std::shared_ptr<AudioMixerSnapshot> AudioMixer::FindSnapshot(std::string_view name) const {
  for (const auto& s : snapshots_)
    if (s->name() == name) return s;
  return nullptr;
}

std::optional<float> AudioMixer::LastWrite(std::string_view parameter) const {
  // Searched from the newest entry back, skipping transitions because a snapshot may share a
  // parameter's name.
  for (auto it = writes_.rbegin(); it != writes_.rend(); ++it)
    if (!it->snapshot && it->target == parameter) return it->value;
  return std::nullopt;
}

void AudioMixer::Record(std::string target, float value, bool snapshot) {
  writes_.push_back(Write{Time::frameCount(), Time::time(), std::move(target), value, snapshot});
}

}  // namespace platform
