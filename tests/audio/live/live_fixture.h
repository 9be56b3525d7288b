// Shared set-up of the live-input tests: a fresh engine, MIDI input and MIDI manager per test,
// the engine log captured, and small helpers to send words and make clips.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/live/midi_manager.h"
#include "platform/base/log.h"
#include "platform/engine/engine.h"
#include "platform/media/audio_source.h"
#include "platform/media/midi_input.h"

namespace live_test {

class LiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Engine::Reset();
    platform::MidiInput::Clear();
    Sonivo::MidiManager::Instance().Reset();
  }
  void TearDown() override {
    platform::Engine::Reset();
    platform::MidiInput::Clear();
    Sonivo::MidiManager::Instance().Reset();
  }
  static void Send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    platform::MidiInput::Enqueue(platform::MidiInput::Word(status, d1, d2));
  }
  static Sonivo::MidiManager& Midi() { return Sonivo::MidiManager::Instance(); }
  static std::shared_ptr<platform::AudioClip> Clip(const std::string& name, int frames = 4410) {
    return std::make_shared<platform::AudioClip>(name, 44100, 1, frames, std::vector<std::int16_t>(frames, 100));
  }
  platform::LogCapture log_;
};

}  // namespace live_test
