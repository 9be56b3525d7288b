// Timeline audio: AudioTimelineClip (a timeline clip asset) makes one AudioTimelineComponent
// behaviour per clip on the director's object; the behaviour posts the clip's start actions
// (switches, then events) once when it starts playing and its end actions when it pauses or stops
// and the clip counts as finished: no director, the director's time at or past EndTime, or time 0
// after a start (the last two clear the start mark). EndTime is set by the timeline's owner;
// while it is 0 every pause after a start counts as the end. A clip that has not started (a pause
// before the first play) posts nothing.
// TimelineSound on the director's object lists the emitters that clips address by EmitterIndex
// (0: the director's own object, k: entry k - 1; past the list: none).
//
// Ownership: the clip asset and the behaviour are plain objects the timeline owns (the behaviour
// is answered as a shared pointer); engine objects are held by handle. Thread-safety: main thread
// only. Failure: none; missing emitters fall back as described.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/components/audio_emitter_3d.h"
#include "platform/assets/playable_director.h"

namespace Sonivo::Components {

class TimelineSound : public AudioEmitter3D {
 public:
  std::vector<platform::Handle<platform::SceneObject>> Emitters;
  bool IsValid() const override;
  const char* ClassName() const override { return "TimelineSound"; }
};

class AudioTimelineClip;

class AudioTimelineComponent {
 public:
  void Init(const AudioTimelineClip* component, platform::SceneObject* emitter, platform::SceneObject* director);
  void OnBehaviourPlay();
  void OnBehaviourPause();
  platform::SceneObject* emitter() const { return _emitter.Get(); }

 private:
  void Run(const std::vector<SetSwitchReference>& switches, const std::vector<PostEventReference>& events);
  platform::Handle<platform::SceneObject> _emitter;
  const AudioTimelineClip* _component = nullptr;
  bool _started = false;
  platform::Handle<platform::PlayableDirector> _director;
  double _endTime = 0;
};

class AudioTimelineClip {
 public:
  std::vector<PostEventReference> StartEvents, EndEvents;
  std::vector<SetSwitchReference> StartSwitches, EndSwitches;
  bool GlobalSwitch = false;
  int EmitterIndex = 0;
  double EndTime = 0;

  // The behaviour for the director object `go` (its TimelineSound taken or added).
  std::shared_ptr<AudioTimelineComponent> CreatePlayable(platform::SceneObject* go);
  bool IsValid() const;
  std::vector<std::string> GetEmitterNames() const;
  std::string AutoRename() const;

 private:
  platform::Handle<TimelineSound> _timelineSound;
};

}  // namespace Sonivo::Components
