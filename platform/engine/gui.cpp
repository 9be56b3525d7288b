/*
 * Collects labels in two buffers: Label appends to one list between BeginPass and EndPass, and
 * EndPass exchanges it with the list that labels() copies out, so a reader never gets a half-drawn
 * pass.
 */
#include "platform/engine/gui.h"

#include "platform/base/log.h"
#include "platform/base/time.h"

namespace platform {
namespace {

struct GuiState {
  // main thread only
  bool inPass = false;
  std::vector<GuiLabel> drawing;
  std::vector<GuiLabel> shown;
  int shownFrame = -1;
};

GuiState& S() {
  static GuiState* s = new GuiState;  // objects may draw during exit; never destroyed
  return *s;
}

}  // namespace

void GUI::Label(GuiLabel label) {
  auto& s = S();
  if (!s.inPass) {
    EngineLog::Error("GUI.Label called outside the GUI pass; ignored");
    return;
  }
  s.drawing.push_back(std::move(label));
}

bool GUI::inPass() { return S().inPass; }
std::vector<GuiLabel> GUI::labels() { return S().shown; }
int GUI::labelsFrame() { return S().shownFrame; }

void GUI::BeginPass() {
  auto& s = S();
  s.drawing.clear();
  s.inPass = true;
}

void GUI::EndPass() {
  auto& s = S();
  s.inPass = false;
  // Swapping instead of copying lets both vectors keep their capacity for later passes; the clear
  // below drops the labels of the pass before.
  s.shown.swap(s.drawing);
  s.drawing.clear();
  s.shownFrame = Time::frameCount();
}

void GUI::Reset() {
  auto& s = S();
  s.inPass = false;
  s.drawing.clear();
  s.shown.clear();
  s.shownFrame = -1;
}

}  // namespace platform
