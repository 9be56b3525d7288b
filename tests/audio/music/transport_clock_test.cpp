// Music transport clock, queue and loops on the deterministic engine clock: pick-ups, passes on
// alternating sources, post-exit and the tail timer, native loops by count, beats and bars,
// stopping and re-queueing, the long-run timing, and the timers and states that must not leak.
#include "tests/audio/music/music_test_support.h"

namespace {

using namespace Sonivo;
using music_test::kDt;
using music_test::Track;

struct Sample {
  int frame;
  int cur, other;  // positions of the first playing instance's current and other source
  PlayingStatus status;
  const platform::AudioSource* source;  // the current one
};

class TransportClockTest : public music_test::MusicTest {
 protected:
  // Steps `frames` frames, recording the first playing instance's sources after each.
  std::vector<Sample> Run(int frames) {
    std::vector<Sample> out;
    for (int i = 0; i < frames; ++i) {
      platform::Engine::Step(kDt);
      Sample s{platform::Time::frameCount() - 1, -1, -1, transport->PlayingStatus, nullptr};
      for (const auto& h : *transport->playingInstances())
        if (auto* inst = h.Get()) {
          s.source = inst->AudioSource.Get();
          const platform::AudioSource* other = s.source == inst->source1() ? inst->source2() : inst->source1();
          s.cur = s.source ? s.source->timeSamples() : -1;
          s.other = other ? other->timeSamples() : -1;
          break;
        }
      out.push_back(s);
    }
    return out;
  }
  static int FirstWith(const std::vector<Sample>& trace, PlayingStatus status, std::size_t from = 0) {
    for (std::size_t i = from; i < trace.size(); ++i)
      if (trace[i].status == status) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(TransportClockTest, MarkerLoopWithPickupPlaysTwoPassesThenTheTail) {
  // 1 marker, 120 bpm, 4/4: beat 24000, bar 96000; pick-up 1 beat, exit (4, 0), two passes,
  // a 48000-sample tail: exit at 408000 of a 456000 clip.
  auto theme = Track("Theme", 456000, 1, {4, 0}, 2);
  EXPECT_EQ(transport->SetMusicQueue(theme, 0), "Theme");
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::PreEntry);
  EXPECT_EQ(transport->PlayHeadPosition, BarAndBeat(-1, 3));
  EXPECT_EQ(transport->PickUpLengthSamples(), 24000);
  EXPECT_EQ(transport->ExitPositionSamples(), 408000);
  EXPECT_EQ(plays.size(), 1u);

  auto trace = Run(1000);
  // The loop starts in the first frame past the pick-up.
  const int playing = FirstWith(trace, PlayingStatus::Playing);
  ASSERT_GT(playing, 0);
  EXPECT_GT(trace[playing].cur, 24000);
  EXPECT_LE(trace[playing - 1].cur, 24000);
  // The second pass starts on the other source once the first passes exit - pick-up = 384000,
  // late by at most one frame; the first source plays on into its tail.
  const auto themePlays = Plays("Theme");
  ASSERT_EQ(themePlays.size(), 2u);
  EXPECT_NE(themePlays[0].sourceId, themePlays[1].sourceId);
  EXPECT_EQ(themePlays[1].position, 0);
  const int second = themePlays[1].frame - trace[0].frame;
  ASSERT_GT(second, 0);
  EXPECT_NE(trace[second].source, trace[second - 1].source);
  EXPECT_EQ(trace[second].cur, 0);
  EXPECT_GT(trace[second].other, 384000);
  EXPECT_LE(trace[second].other, 384000 + 960);
  EXPECT_GT(trace[second + 5].other, trace[second].other);  // the tail overlaps the next pick-up
  EXPECT_EQ(trace[second].status, PlayingStatus::PreEntryAgain);
  const int again = FirstWith(trace, PlayingStatus::Playing, static_cast<std::size_t>(second));
  EXPECT_GT(trace[again].cur, 24000);
  EXPECT_LE(trace[again].cur, 24000 + 960);
  // After the second pass: PendingPostExit, then PostExit past 408000 with ExitCallback.
  const int pending = FirstWith(trace, PlayingStatus::PendingPostExit);
  EXPECT_GT(trace[pending].cur, 384000);
  EXPECT_LE(trace[pending].cur, 384000 + 960);
  const int post = FirstWith(trace, PlayingStatus::PostExit);
  EXPECT_GT(trace[post].cur, 408000);
  EXPECT_LE(trace[post].cur, 408000 + 960);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].frame, trace[post].frame);
  EXPECT_EQ(loops.size(), 2u);  // one per pass, the first included
  // The tail timer: (456000 - 408000) / 48000 = 1 s, then Idle with StopCallback.
  ASSERT_EQ(stops.size(), 1u);
  const int tailFrames = stops[0].frame - exits[0].frame;
  EXPECT_GE(tailFrames, 50);
  EXPECT_LE(tailFrames, 51);
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Idle);
  // Bars come before their beat in the same frame; one beat a frame at most.
  ASSERT_FALSE(bars.empty());
  for (const auto& bar : bars) {
    const bool beatSameFrame = std::any_of(beats.begin(), beats.end(), [&](const auto& b) { return b.frame == bar.frame; });
    EXPECT_TRUE(beatSameFrame);
  }
  for (std::size_t i = 1; i < beats.size(); ++i) EXPECT_GT(beats[i].frame, beats[i - 1].frame);
  EXPECT_EQ(plays.size(), 1u);  // transitions and passes are no direct start
  EXPECT_TRUE(LogHas("Music_PreEntry\tName: Theme"));
  EXPECT_TRUE(LogHas("Music_PostExit\tName: Theme"));
}

TEST_F(TransportClockTest, EndlessMarkerLoopNeverExits) {
  auto theme = Track("Theme", 408000, 0, {4, 0}, 0);
  transport->SetMusicQueue(theme, 0);
  Run(3 * 401 + 10);
  EXPECT_EQ(loops.size(), 4u);
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Playing);
}

TEST_F(TransportClockTest, NativeLoopsByCount) {
  struct Case {
    int loops;
    std::size_t loopCallbacks;
  };
  for (const Case c : {Case{3, 3}, Case{1, 1}}) {
    SCOPED_TRACE(c.loops);
    loops.clear();
    stops.clear();
    auto t = Track("Native" + std::to_string(c.loops), 48000, 0, {2, 0}, c.loops);
    t->UseDefaultLoopStyle = true;
    transport->SetMusicQueue(t, 0);
    const int startFrame = platform::Time::frameCount();
    Run(60 * c.loops + 20);
    EXPECT_EQ(loops.size(), c.loopCallbacks);
    ASSERT_EQ(stops.size(), 1u);
    // It stops at the wrap (or the end, where a once-played clip reads 0) of its last pass.
    const int frames = stops[0].frame - startFrame;
    EXPECT_GE(frames, 50 * c.loops);
    EXPECT_LE(frames, 50 * c.loops + 1);
  }
}

TEST_F(TransportClockTest, AtMostOneBeatAFrame) {
  auto theme = Track("Theme", 480000, 0, {4, 0}, 0);
  transport->SetMusicQueue(theme, 0);
  Run(2);
  beats.clear();
  transport->PlayHeadAudioSource()->SetTimeSamples(3 * 24000 + 2000);  // three beats ahead
  Run(3);
  ASSERT_EQ(beats.size(), 3u);
  EXPECT_EQ(beats[1].frame, beats[0].frame + 1);
  EXPECT_EQ(beats[2].frame, beats[1].frame + 1);
  EXPECT_EQ(transport->PlayHeadPosition, BarAndBeat(0, 3));
}

TEST_F(TransportClockTest, QueueStopAndResetRules) {
  auto a = Track("A", 480000), b = Track("B", 480000);
  // Without active data every read of the rate warns.
  EXPECT_EQ(transport->SampleRate(), 44100);
  EXPECT_EQ(transport->SampleRate(), 44100);
  EXPECT_EQ(log_.Count(platform::LogType::Warning, "Sonivo: Can't find Active Music Data! Use 44100 instead."), 2u);

  AudioManager::SetMusicEnabled(false);
  EXPECT_EQ(transport->SetMusicQueue(a, 0), "");
  AudioManager::SetMusicEnabled(true);
  EXPECT_EQ(transport->SetMusicQueue(a, 0), "A");
  Run(5);
  // The music that plays: "" and only its rules are taken; then it is the queued music, which
  // answers the first queued track (none).
  EXPECT_EQ(transport->SetMusicQueue(a, 0), "");
  EXPECT_EQ(transport->QueuedEvent, a);
  EXPECT_EQ(transport->SetMusicQueue(a, 0), "");
  EXPECT_EQ(transport->TransitioningStatus, TransitioningStatus::None);
  EXPECT_EQ(Plays("A").size(), 1u);

  // Stop(0) has reset everything when it returns.
  transport->Stop(0);
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Idle);
  EXPECT_EQ(stops.size(), 1u);
  EXPECT_EQ(transport->CurrentEvent, nullptr);

  // Stop(2) stays Stopping for 2 s; a queue in that window re-enters by transition.
  transport->SetMusicQueue(a, 0);
  Run(5);
  transport->Stop(2);
  Run(50);
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Stopping);
  EXPECT_EQ(transport->SetMusicQueue(b, 0), "B");
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Playing);
  EXPECT_FALSE(transport->IsInvoking("ResetAll"));
  EXPECT_EQ(transport->TransitioningStatus, TransitioningStatus::PendingTransition);
  Run(150);
  EXPECT_EQ(transport->CurrentEvent, b);
  EXPECT_EQ(stops.size(), 1u);

  transport->Stop(2);
  Run(101);
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Idle);
  EXPECT_EQ(stops.size(), 2u);
}

TEST_F(TransportClockTest, NewMusicCancelsTheTimersOfTheOld) {
  // A direct start in the window of a pending "ResetAll" keeps its music.
  auto a = Track("A", 480000), b = Track("B", 480000);
  transport->SetMusicQueue(a, 0);
  Run(3);
  transport->Stop(2);
  Run(1);
  // The fading instances end early (their object's components are destroyed): ResetAll is due.
  for (const auto& h : *transport->playingInstances()) platform::Engine::Destroy(h.Get());
  Run(1);
  ASSERT_TRUE(EmitterManager::GetMusicInstances().empty());
  ASSERT_TRUE(transport->IsInvoking("ResetAll"));
  EXPECT_EQ(transport->SetMusicQueue(b, 0), "B");
  Run(150);
  EXPECT_EQ(transport->CurrentEvent, b);
  EXPECT_NE(transport->PlayingStatus, PlayingStatus::Idle);

  // Music entering during the post-exit tail is not killed by the tail's "Stop".
  transport->Stop(0);
  auto once = Track("Once", 408000 + 96000, 0, {4, 0}, 1);
  transport->SetMusicQueue(once, 0);
  StepUntil([&] { return transport->PlayingStatus == PlayingStatus::PostExit; }, 500);
  ASSERT_TRUE(transport->IsInvoking("Stop"));
  transport->SetMusicQueue(a, 0);
  Run(200);
  EXPECT_EQ(transport->CurrentEvent, a);
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Playing);
}

TEST_F(TransportClockTest, MarkersAdvanceInTheLoopOnly) {
  // Two markers: bar 0 at 120 bpm in C, bar 2 at 60 bpm in G; pick-up 1 beat; exit (4, 0).
  auto t = Track("Two", 48000 * 20, 1, {4, 0}, 0);
  MusicMarker m2;
  m2.BarNumber = 2;
  m2.Tempo = 60;
  m2.KeyCenter = MusicKey::G;
  t->Markers.push_back(m2);
  transport->SetMusicQueue(t, 0);
  const int loopSamples = t->LoopDurationSamples();  // 2 bars of 2 s + 2 bars of 4 s
  EXPECT_EQ(loopSamples, 12 * 48000);
  StepUntil([&] { return transport->CurrentKey() == MusicKey::G; }, 400);
  EXPECT_EQ(transport->PlayHeadPosition, BarAndBeat(2, 0));
  // Into the second pass: its pick-up keeps the first marker; its loop starts there too.
  StepUntil([&] { return transport->PlayingStatus == PlayingStatus::PreEntryAgain; }, 1000);
  EXPECT_EQ(transport->CurrentKey(), MusicKey::C);
  StepUntil([&] { return transport->PlayingStatus == PlayingStatus::Playing; }, 100);
  EXPECT_EQ(transport->CurrentKey(), MusicKey::C);
  EXPECT_EQ(transport->BeatDurationSamples(), 24000);
  Run(100);  // 2 s into the loop: still bar 0..1 at 120 bpm
  EXPECT_EQ(transport->CurrentKey(), MusicKey::C);
}

TEST_F(TransportClockTest, RandomLoopsRequeueThroughTheFacadeOrStop) {
  auto a = Track("RA", 48000 * 9, 0, {4, 0}, 2), b = Track("RB", 48000 * 9, 0, {4, 0}, 2);
  auto random = music_test::Container<MusicRandomContainer>("Music_Random", {a, b});
  SvAssetLoader::RegisterEvent(random);

  // Without RandomOnLoop a marker-looped child loops by its count (then post-exit and stop).
  transport->SetMusicQueue(random, 0);
  Run(2 * 401 + 10);
  EXPECT_EQ(loops.size(), 2u);
  EXPECT_EQ(exits.size(), 1u);
  transport->Stop(0);

  // RandomOnLoop: at the loop point the facade queues the container again (a new child).
  random->RandomOnLoop = true;
  loops.clear();
  const std::string first = transport->SetMusicQueue(random, 0);
  Run(410);
  EXPECT_EQ(transport->TransitioningStatus != TransitioningStatus::None || transport->CurrentEvent == random, true);
  Run(100);
  ASSERT_FALSE(transport->ActiveTracks.empty());
  EXPECT_NE(transport->ActiveTracks[0]->name(), first);  // AvoidRepeat: the other child
  EXPECT_NE(transport->PlayingStatus, PlayingStatus::Stopping);

  // Refused by the facade (music switch on): the music stops instead of sounding unmanaged.
  AudioManager::SetMusicSwitch(true);
  StepUntil([&] { return transport->PlayingStatus == PlayingStatus::Idle; }, 500);
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Idle);
  EXPECT_TRUE(EmitterManager::GetMusicInstances().empty() || transport->playingInstances()->empty());
}

TEST_F(TransportClockTest, MuteAndPauseSurviveTheNextPass) {
  auto t = Track("Theme", 408000 + 48000, 0, {4, 0}, 0);
  transport->SetMusicQueue(t, 0);
  Run(10);
  transport->Mute(0);
  auto* inst = transport->playingInstances()->front().Get();
  ASSERT_NE(inst, nullptr);
  auto* before = inst->AudioSource.Get();
  Run(401);
  ASSERT_NE(inst->AudioSource.Get(), before);  // the next pass is on the other source
  EXPECT_TRUE(inst->AudioSource.Get()->mute());
  EXPECT_EQ(platform::EffectiveGain(*inst->AudioSource.Get()), 0.0f);
  transport->UnMute(0);
  EXPECT_FALSE(inst->AudioSource.Get()->mute());
  // A paused instance's new source starts paused too.
  transport->Pause(0);
  inst->Play(0, 0);
  EXPECT_TRUE(inst->AudioSource.Get()->isPaused());
}

TEST_F(TransportClockTest, PitchZeroKeepsTimersFinite) {
  auto once = Track("Once", 384000 + 48000, 0, {4, 0}, 1);
  auto top = music_test::Container<MusicLayerContainer>("Layer", {once});
  top->Pitch = 0;  // as authored on the event; the track plays at its own pitch
  once->Pitch = 1;
  transport->SetMusicQueue(top, 0);
  StepUntil([&] { return transport->PlayingStatus == PlayingStatus::PostExit; }, 500);
  // The tail timer runs at pitch 1: one second.
  Run(52);
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Idle);
}

TEST_F(TransportClockTest, AnHourOfLoopingKeepsTime) {
  // A native loop of an odd length and a marker loop, each an hour on the engine clock.
  constexpr int kFrames = 3600 * 50;
  const std::int64_t total = static_cast<std::int64_t>(std::floor(kFrames * static_cast<double>(kDt) * 48000 + 1e-3));

  auto native = Track("Native", 480007, 0, {2, 0}, 0);
  native->UseDefaultLoopStyle = true;
  transport->SetMusicQueue(native, 0);
  Steps(kFrames);
  EXPECT_EQ(transport->CurrentSample(), total % 480007);
  EXPECT_EQ(static_cast<std::int64_t>(loops.size()), total / 480007 + 1);
  transport->Stop(0);

  // Marker passes restart by plain play calls, each in the first frame past its loop point: late
  // by at most one frame, and the lateness never accumulates from pass to pass.
  auto marker = Track("Marker", 408000, 0, {4, 0}, 0);
  transport->SetMusicQueue(marker, 0);
  auto* inst = transport->playingInstances()->front().Get();
  ASSERT_NE(inst, nullptr);
  int passes = 1;
  const platform::AudioSource* current = inst->AudioSource.Get();
  for (int i = 0; i < kFrames; ++i) {
    platform::Engine::Step(kDt);
    if (inst->AudioSource.Get() == current) continue;
    const platform::AudioSource* previous = current;
    current = inst->AudioSource.Get();
    ++passes;
    ASSERT_GT(previous->timeSamples(), 384000) << passes;
    ASSERT_LE(previous->timeSamples(), 384000 + 960) << passes;
  }
  EXPECT_GE(passes, kFrames / 401);
  EXPECT_LE(passes, kFrames / 400 + 1);
}

}  // namespace
