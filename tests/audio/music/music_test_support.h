// Shared pieces of the music tests: trees built in code, clips of exact lengths written as WAV
// at test time and decoded by the engine's file decoder, and a per-frame recorder of the
// transport's callbacks and clock.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/music/music_assets.h"
#include "audio/music/music_transport.h"
#include "platform/base/random.h"
#include "platform/media/audio_clip_file.h"
#include "tests/audio/audio_test_support.h"

namespace music_test {

inline constexpr int kRate = 48000;
inline constexpr float kDt = 1.0f / 50;  // 960 samples a frame, one fixed tick a frame

// A stereo sine clip of exactly `frames` samples, written and decoded through the engine.
inline std::shared_ptr<platform::AudioClip> MakeClip(const std::string& name, int frames, double hz = 220) {
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * hz * i / kRate));
    pcm[2 * static_cast<std::size_t>(i)] = pcm[2 * static_cast<std::size_t>(i) + 1] = v;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("music_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / (name + ".wav")).string();
  std::string error;
  EXPECT_TRUE(platform::AudioClipFile::WriteWav(path, kRate, 2, pcm, error)) << error;
  auto clip = platform::AudioClipFile::Load(path, error, name);
  EXPECT_TRUE(clip) << error;
  std::filesystem::remove(path);
  return clip;
}

// A marker-looped track: one marker (tempo, beats per bar, quarter beats), a pick-up, an exit.
inline std::shared_ptr<Sonivo::MusicTrack> Track(const std::string& name, int frames, float pickupBeats = 0,
                                                 Sonivo::BarAndBeat exit = {4, 0}, int loops = 0, float tempo = 120,
                                                 int beatsPerBar = 4) {
  auto t = std::make_shared<Sonivo::MusicTrack>();
  t->SetName(name);
  t->Clip = MakeClip(name, frames);
  t->Markers[0].Tempo = tempo;
  t->Markers[0].BeatsPerBar = static_cast<std::uint8_t>(beatsPerBar);
  t->PickupBeats = pickupBeats;
  t->ExitPosition = exit;
  t->LoopCount = static_cast<std::uint8_t>(loops);
  return t;
}

template <class C>
std::shared_ptr<C> Container(const std::string& name, std::vector<std::shared_ptr<Sonivo::MusicContainer>> children) {
  auto c = std::make_shared<C>();
  c->SetName(name);
  c->ChildEvents = std::move(children);
  c->OnValidate();
  return c;
}

struct Frame {
  int frame;
  int sample;
  Sonivo::PlayingStatus status;
};

class MusicTest : public audio_test::AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    platform::Random::Seed(7);
    MakeGlobalEmitter();
    MakeMixer();
    transport = Sonivo::MusicTransport::Instance();
    transport->LoopCallback = [this] { loops.push_back(Now()); };
    transport->BeatCallback = [this] { beats.push_back(Now()); };
    transport->BarCallback = [this] { bars.push_back(Now()); };
    transport->ExitCallback = [this] { exits.push_back(Now()); };
    transport->StopCallback = [this] { stops.push_back(Now()); };
    transport->PlayCallback = [this] { plays.push_back(Now()); };
  }
  Frame Now() const { return {platform::Time::frameCount(), transport->CurrentSample(), transport->PlayingStatus}; }
  // Steps frames until `pred` holds (checked after each frame); answers the frames run.
  int StepUntil(const std::function<bool()>& pred, int maxFrames) {
    for (int i = 1; i <= maxFrames; ++i) {
      platform::Engine::Step(kDt);
      if (pred()) return i;
    }
    ADD_FAILURE() << "condition not reached in " << maxFrames << " frames";
    return -1;
  }
  void Steps(int frames) { platform::Engine::StepFrames(frames, kDt); }
  // The Play entries of the engine's action log for one clip.
  static std::vector<platform::AudioAction> Plays(const std::string& clip) {
    std::vector<platform::AudioAction> out;
    for (const auto& a : platform::AudioActionLog::Of("Play"))
      if (a.clip == clip) out.push_back(a);
    return out;
  }
  bool LogHas(const std::string& text) const { return log_.Contains(text); }

  Sonivo::MusicTransport* transport = nullptr;
  std::vector<Frame> loops, beats, bars, exits, stops, plays;
};

}  // namespace music_test
