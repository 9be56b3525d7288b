// The UI sound components: they hold a control's events and offer the handlers the UI toolkit
// calls when the control reports an action (they subscribe to nothing themselves). Every UI
// request sounds on the global emitter's object (the facade's rule for UI triggers).
//
//   DropdownSound  PlayPopupSound posts PopupEvents and marks the list open; PlayCloseSound posts
//                  CloseEvents only when it was open, then marks it closed.
//   SliderSound    OnSliderChanged(v) sets ConnectedParameter to ValueScale x v on its own object,
//                  then posts DragEvent.
//   ToggleSound    PlaySound(isOn) posts ToggleOnEvents or ToggleOffEvents.
//   MenuSound      posts OpenEvents on enable and CloseEvents on disable.
//   ButtonSound, EventSound, ScrollSound hold events the UI layer posts itself.
//
// Ownership: engine components. Thread-safety: main thread only. Failure: none.
#pragma once

#include <vector>

#include "audio/components/sv_component.h"

namespace Sonivo::Components {

struct UIAudioEvent {
  PostEventReference AudioEvent{std::string()};
  bool operator==(const UIAudioEvent& o) const { return AudioEvent.Equals(o.AudioEvent); }
};

class ButtonSound : public SvUIHandler {
 public:
  std::vector<PostEventReference> ClickEvents;
  PostEventReference PointerEnterEvent{std::string()};
  PostEventReference PointerExitEvent{std::string()};
  bool IsValid() const override;
  const char* ClassName() const override { return "ButtonSound"; }
};

class DropdownSound : public SvUIHandler {
 public:
  std::vector<PostEventReference> ValueChangeEvents, PopupEvents, CloseEvents;
  void PlayPopupSound();
  void PlayCloseSound();
  bool IsValid() const override;
  const char* ClassName() const override { return "DropdownSound"; }

 private:
  bool _isPoppedUp = false;
};

class EventSound : public SvUIHandler {
 public:
  std::vector<UIAudioEvent> AudioEvents;
  const char* ClassName() const override { return "EventSound"; }
};

class MenuSound : public SvUIHandler {
 public:
  std::vector<PostEventReference> OpenEvents, CloseEvents;
  bool IsValid() const override;
  const char* ClassName() const override { return "MenuSound"; }

 protected:
  void HandleEnableEvent() override { PostEvents(OpenEvents, Trigger::MenuSound, &gameObject()); }
  void HandleDisableEvent() override { PostEvents(CloseEvents, Trigger::MenuSound, &gameObject()); }
};

class ScrollSound : public SvUIHandler {
 public:
  PostEventReference ScrollEvent{std::string()};
  bool IsValid() const override { return ScrollEvent.IsValid(); }
  const char* ClassName() const override { return "ScrollSound"; }
};

class SliderSound : public SvUIHandler {
 public:
  PostEventReference DragEvent{std::string()};
  PostEventReference PressEvent{std::string()};
  AudioParameterReference ConnectedParameter{std::string()};
  float ValueScale = 1;
  void OnSliderChanged(float value);
  bool IsValid() const override { return ConnectedParameter.IsValid() || DragEvent.IsValid(); }
  const char* ClassName() const override { return "SliderSound"; }
};

class ToggleSound : public SvUIHandler {
 public:
  std::vector<PostEventReference> ToggleOnEvents, ToggleOffEvents;
  void PlaySound(bool isOn);
  bool IsValid() const override;
  const char* ClassName() const override { return "ToggleSound"; }
};

}  // namespace Sonivo::Components
