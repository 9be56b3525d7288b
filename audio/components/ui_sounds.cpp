/*
 * Answers UI control actions by posting the matching events on the component's own object, and
 * reports a component as valid once the events or parameter it checks include a named one. Only
 * the dropdown keeps state between calls: its popup mark is set on opening and lets a close sound
 * through once.
 */
#include "audio/components/ui_sounds.h"

#include "platform/engine/scene_object.h"

namespace Sonivo::Components {

namespace {
bool AnyNamed(const std::vector<PostEventReference>& events) {
  for (const auto& e : events)
    if (e.IsValid()) return true;
  return false;
}
}  // namespace

bool ButtonSound::IsValid() const {
  return AnyNamed(ClickEvents) || PointerEnterEvent.IsValid() || PointerExitEvent.IsValid();
}

void DropdownSound::PlayPopupSound() {
  _isPoppedUp = true;
  PostEvents(PopupEvents, Trigger::DropdownSound, &gameObject());
}

void DropdownSound::PlayCloseSound() {
  if (_isPoppedUp) PostEvents(CloseEvents, Trigger::DropdownSound, &gameObject());
  _isPoppedUp = false;
}

bool DropdownSound::IsValid() const { return AnyNamed(PopupEvents) || AnyNamed(ValueChangeEvents) || AnyNamed(CloseEvents); }

bool MenuSound::IsValid() const { return AnyNamed(OpenEvents) || AnyNamed(CloseEvents); }

void SliderSound::OnSliderChanged(float value) {
  // The parameter is set before DragEvent, so the event is posted with the new value in place:
  // ValueScale 100 and value 0.5 give 50.
  ConnectedParameter.SetValue(ValueScale * value, &gameObject(), Trigger::SliderSound);
  DragEvent.Post(&gameObject(), Trigger::SliderSound);
}

void ToggleSound::PlaySound(bool isOn) {
  PostEvents(isOn ? ToggleOnEvents : ToggleOffEvents, Trigger::ToggleSound, &gameObject());
}

bool ToggleSound::IsValid() const { return AnyNamed(ToggleOnEvents) || AnyNamed(ToggleOffEvents); }

}  // namespace Sonivo::Components
