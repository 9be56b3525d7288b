// Music transport changes while music runs: transitions by exit and entry rules (order, grid,
// offsets, fades, segments), plain sequences, switch cross-fades and stingers on the next beat
// or bar in the current key.
#include "tests/audio/music/music_test_support.h"

#include "audio/model/audio_switch.h"

namespace {

using namespace Sonivo;
using music_test::Container;
using music_test::kDt;
using music_test::Track;

class TransportTransitionTest : public music_test::MusicTest {
 protected:
  // An endless marker loop (no pick-up, 4 bars of 2 s) on a 12 s clip.
  static std::shared_ptr<MusicTrack> Loop(const std::string& name, float pickupBeats = 0) {
    return Track(name, 48000 * 12, pickupBeats, {4, 0}, 0);
  }
  static std::shared_ptr<TransitionExitData> Exit(TransitionInterval interval, float fadeOut, float offset,
                                                  const std::string& target = "") {
    auto r = std::make_shared<TransitionExitData>();
    r->Interval = interval;
    r->FadeOutTime = fadeOut;
    r->ExitOffset = offset;
    r->Target = MusicTransitionReference(target);
    return r;
  }
  static std::shared_ptr<TransitionEntryData> Entry(float fadeIn, float offset, const std::string& source = "",
                                                    const std::string& segment = "") {
    auto r = std::make_shared<TransitionEntryData>();
    r->FadeInTime = fadeIn;
    r->EntryOffset = offset;
    r->Source = MusicTransitionReference(source);
    r->TransitionSegment = MusicSegmentReference(segment);
    return r;
  }
  template <class R>
  static RuleList<R> Rules(std::vector<std::shared_ptr<R>> rules) {
    return std::make_shared<std::vector<std::shared_ptr<R>>>(std::move(rules));
  }
  int FrameOf(const std::string& clip, std::size_t index = 0) const {
    const auto p = Plays(clip);
    return p.size() > index ? p[index].frame : -1;
  }
  // The first frame the clip's source stopped or reached its end.
  static int StopFrame(const std::string& clip) {
    for (const auto& a : platform::AudioActionLog::Entries())
      if (a.clip == clip && (a.action == "Stop" || a.action == "End")) return a.frame;
    return -1;
  }
};

TEST_F(TransportTransitionTest, DefaultRulesExitFirstThenEnterASecondLater) {
  auto a = Loop("A"), b = Loop("B");
  transport->SetMusicQueue(a, 0);
  Steps(20);
  const int queued = platform::Time::frameCount();
  EXPECT_EQ(transport->SetMusicQueue(b, 0), "B");
  EXPECT_TRUE(transport->exitFirst());
  EXPECT_EQ(transport->TransitionEnterSample - transport->TransitionExitSample, 48000);  // entry offset 1 s
  EXPECT_EQ(transport->exitingInstances(), transport->playingInstances());  // one list while it runs
  Steps(1);
  // The next frame the old music starts its 1 s fade-out ...
  auto* oldSource = transport->exitingInstances()->empty() ? nullptr : transport->exitingInstances()->front().Get();
  EXPECT_EQ(oldSource, nullptr);  // the exiting list (the playing list) was emptied
  EXPECT_EQ(transport->TransitioningStatus, TransitioningStatus::Transitioning);
  EXPECT_EQ(transport->CurrentEvent, b);
  // ... and a second later the new one starts without a fade.
  StepUntil([&] { return !Plays("B").empty(); }, 60);
  const int entered = FrameOf("B") - queued;
  EXPECT_GE(entered, 50);
  EXPECT_LE(entered, 52);
  EXPECT_EQ(transport->TransitioningStatus, TransitioningStatus::None);
  EXPECT_TRUE(LogHas("Music_TransitionEnter\tName: B\tTrigger: Code\tGameObject: Music Transport\tMessage: 0s fade in"));
  EXPECT_FALSE(LogHas("Music_TransitionExit"));  // exit-first has no end record
  StepUntil([&] { return StopFrame("A") >= 0; }, 10);  // the fade ended the old source
  EXPECT_LE(StopFrame("A") - queued, 53);
}

TEST_F(TransportTransitionTest, NamedRulesWinOverEmptyOnes) {
  auto a = Loop("A"), b = Loop("B"), c = Loop("C");
  a->TransitionExitConditions = Rules<TransitionExitData>(
      {Exit(TransitionInterval::Immediate, 0.25f, 0), Exit(TransitionInterval::Immediate, 0.5f, 0, "B")});
  b->TransitionEntryConditions = Rules<TransitionEntryData>({Entry(0.75f, 1), Entry(1.5f, 0.5f, "A")});
  struct Case {
    std::shared_ptr<MusicTrack> to;
    float fadeOut, fadeIn;
  };
  for (const Case& c2 : {Case{b, 0.5f, 1.5f}, Case{c, 0.25f, 0}}) {
    transport->Stop(0);
    transport->SetMusicQueue(a, 0);
    Steps(2);
    transport->SetMusicQueue(c2.to, 0);
    EXPECT_EQ(transport->currentExitRule().FadeOutTime, c2.fadeOut) << c2.to->name();
    EXPECT_EQ(transport->currentEntryRule().FadeInTime, c2.fadeIn) << c2.to->name();
  }
}

TEST_F(TransportTransitionTest, EnterFirstOverlapsAndEndsOnTheNewMusic) {
  auto a = Loop("A"), b = Loop("B");
  a->TransitionExitConditions = Rules<TransitionExitData>({Exit(TransitionInterval::Immediate, 1, 2)});
  b->TransitionEntryConditions = Rules<TransitionEntryData>({Entry(0.5f, 0)});
  transport->SetMusicQueue(a, 0);
  Steps(10);
  const int queued = platform::Time::frameCount();
  transport->SetMusicQueue(b, 0);
  EXPECT_FALSE(transport->exitFirst());
  Steps(1);
  EXPECT_EQ(FrameOf("B"), queued);  // the next frame
  EXPECT_EQ(transport->TransitioningStatus, TransitioningStatus::Transitioning);
  EXPECT_TRUE(LogHas("Music_TransitionEnter\tName: B\tTrigger: Code\tGameObject: Music Transport\tMessage: 0.5s fade in"));
  auto* oldInst = transport->exitingInstances()->front().Get();
  ASSERT_NE(oldInst, nullptr);
  auto* oldSource = oldInst->AudioSource.Get();
  auto* newSource = transport->playingInstances()->front().Get()->AudioSource.Get();
  // Both sound: the new one fading in over 0.5 s, the old at full until its exit 2 s later.
  Steps(12);
  EXPECT_GT(platform::EffectiveGain(*newSource), 0.0f);
  EXPECT_LT(platform::EffectiveGain(*newSource), 1.0f);
  EXPECT_EQ(platform::EffectiveGain(*oldSource), 1.0f);
  StepUntil([&] { return oldInst->PlayingStatus == PlayingStatus::Stopping; }, 120);
  const int exitAt = platform::Time::frameCount() - queued;
  EXPECT_GE(exitAt, 100);
  EXPECT_LE(exitAt, 102);
  Steps(25);  // half-way through its 1 s fade-out, beside the new music at full
  EXPECT_GT(platform::EffectiveGain(*oldSource), 0.2f);
  EXPECT_LT(platform::EffectiveGain(*oldSource), 0.8f);
  EXPECT_EQ(platform::EffectiveGain(*newSource), 1.0f);
  StepUntil([&] { return transport->TransitioningStatus == TransitioningStatus::None; }, 60);
  EXPECT_TRUE(LogHas("Music_TransitionExit\tName: B\tTrigger: Code\tGameObject: Music Transport\tMessage: 1s fade out"));
  EXPECT_EQ(transport->CurrentEvent, b);
  EXPECT_EQ(transport->ActiveTracks.front(), b);
  EXPECT_EQ(transport->playingInstances()->front().Get()->MusicTrack, b);
}

TEST_F(TransportTransitionTest, GridTimings) {
  // 120 bpm 4/4 at 48000 Hz: beat 24000, bar 96000.
  struct Case {
    const char* what;
    TransitionInterval interval;
    float entryOffset, exitOffset, pickupBeats;
    int enter, exit;
  };
  const Case cases[] = {
      {"next bar", TransitionInterval::NextBar, 0, 0, 0, 192000, 192000},
      {"next beat", TransitionInterval::NextBeat, 0, 0, 0, 168000, 168000},
      {"pick-up counts back", TransitionInterval::NextBar, 0, 0, 2, 192000 - 48000 + 96000, 192000 + 96000},
      {"catches up by bars", TransitionInterval::NextBar, -1, 0, 0, 144000 + 96000, 192000 + 96000},
      {"exit cue", TransitionInterval::ExitCue, 0.5f, 0.25f, 0, 384000 + 24000, 384000 + 12000},
      {"zero grid is immediate", TransitionInterval::NextGrid, 1, 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    transport->Stop(0);
    auto a = Loop("A"), b = Loop("B", c.pickupBeats);
    a->TransitionExitConditions = Rules<TransitionExitData>({Exit(c.interval, 1, c.exitOffset)});
    b->TransitionEntryConditions = Rules<TransitionEntryData>({Entry(0, c.entryOffset)});
    transport->SetMusicQueue(a, 0);
    EXPECT_EQ(transport->SetMusicQueue(a, 0), "");  // already plays: takes its own exit rule for the grid
    StepUntil([&] { return transport->CurrentSample() >= 150000; }, 200);
    if (c.interval != TransitionInterval::ExitCue && c.interval != TransitionInterval::NextGrid) {
      ASSERT_EQ(transport->transitionGridSample(), c.interval == TransitionInterval::NextBar ? 96000 : 144000);
    }
    const int cur = transport->CurrentSample();
    transport->SetMusicQueue(b, 0);
    if (c.enter < 0) {
      EXPECT_EQ(transport->TransitionEnterSample, cur + 48000);
      EXPECT_EQ(transport->TransitionExitSample, cur);
    } else {
      EXPECT_EQ(transport->TransitionEnterSample, c.enter);
      EXPECT_EQ(transport->TransitionExitSample, c.exit);
    }
  }
}

TEST_F(TransportTransitionTest, DuePastTheLoopRestartIsTakenInTheNextPass) {
  // An endless loop with a one-beat pick-up: exit at 408000, so each pass restarts the play head
  // at 384000. What falls due past that point is taken at the same moment in the next pass
  // (the old exit is the new loop start, 24000), instead of never.
  // Where A's second pass stood in the frame just run (it started in its Play frame's late step).
  auto SecondPassPosition = [] { return (platform::Time::frameCount() - 1 - Plays("A")[1].frame) * 960; };
  struct Case {
    const char* what;
    TransitionInterval interval;
    float exitOffset, entryOffset, pickupBeats;
    bool queueInNextPass;  // queued in the next pass's pick-up instead of late in the first pass
    int queueAt;           // play-head position to queue at
    int due;               // position in the next pass where the transition starts
    bool exitFirst;
  };
  const Case cases[] = {
      {"next bar at the loop's exit", TransitionInterval::NextBar, 0, 0, 0, false, 330000, 24000, true},
      {"exit cue", TransitionInterval::ExitCue, 0, 0, 0, false, 330000, 24000, true},
      {"next beat inside the pick-up", TransitionInterval::NextBeat, 0.25f, 0.25f, 0, false, 370000, 12000, true},
      {"enter-first: the new pick-up starts in the next pass", TransitionInterval::NextBar, 0, 0, 0.5f, false, 330000,
       12000, false},
      {"queued during the next pass's pick-up", TransitionInterval::NextBar, 0, 0, 0, true, 5000, 24000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    transport->Stop(0);
    platform::AudioActionLog::Clear();
    auto a = Loop("A", 1), b = Loop("B", c.pickupBeats);
    a->TransitionExitConditions = Rules<TransitionExitData>({Exit(c.interval, 1, c.exitOffset)});
    b->TransitionEntryConditions = Rules<TransitionEntryData>({Entry(0, c.entryOffset)});
    transport->SetMusicQueue(a, 0);
    EXPECT_EQ(transport->SetMusicQueue(a, 0), "");  // its own exit rule sets the grid
    StepUntil([&] { return Plays("A").size() == (c.queueInNextPass ? 2u : 1u) && transport->CurrentSample() >= c.queueAt; },
              500);
    transport->SetMusicQueue(b, 0);
    ASSERT_EQ(transport->TransitioningStatus, TransitioningStatus::PendingTransition);
    EXPECT_EQ(transport->exitFirst(), c.exitFirst);
    StepUntil([&] { return transport->TransitioningStatus != TransitioningStatus::PendingTransition; }, 200);
    ASSERT_EQ(Plays("A").size(), 2u);  // taken in the second pass, not a later one
    const int position = SecondPassPosition();
    EXPECT_GE(position, c.due);
    EXPECT_LT(position, c.due + 960);
    StepUntil([&] { return !Plays("B").empty(); }, 100);
  }

  // A bar stinger counted from the last beat (360000) is due at 456000: 72000 in the next pass.
  transport->Stop(0);
  platform::AudioActionLog::Clear();
  auto a = Loop("A", 1);
  transport->SetMusicQueue(a, 0);
  StepUntil([&] { return transport->CurrentSample() >= 370000; }, 500);
  auto bar = std::make_shared<MusicStinger>();
  bar->SetName("Bar");
  bar->TriggerSync = TransitionInterval::NextBar;
  bar->KeyAssignments = {{MusicKey::All, music_test::MakeClip("BarClip", 4800)}};
  transport->QueueStinger(bar);
  ASSERT_EQ(transport->triggerStingerSample(), 456000);
  StepUntil([&] { return transport->triggerStingerSample() == 0; }, 200);
  ASSERT_EQ(Plays("A").size(), 2u);
  const int position = SecondPassPosition();
  EXPECT_GT(position, 72000);
  EXPECT_LE(position, 72000 + 960);
  EXPECT_EQ(platform::AudioActionLog::Of("PlayOneShot").size(), 1u);

  // A switch change on the next bar, asked late in the pass, cross-fades on the next pass's first beat.
  transport->Stop(0);
  platform::AudioActionLog::Clear();
  auto calm = Loop("A", 1), fight = Loop("Fight");
  auto group = std::make_shared<AudioSwitch>();
  group->SetName("Mood");
  group->SwitchNames = {"Calm", "Fight"};
  SvAssetLoader::RegisterController(group);
  auto sw = std::make_shared<MusicSwitchContainer>();
  sw->SetName("MoodMusic");
  sw->AudioSwitchReference = AudioSwitchReference("Mood");
  sw->SwitchEventMappings = {{"Calm", calm}, {"Fight", fight}};
  sw->TransitionExitConditions = Rules<TransitionExitData>({Exit(TransitionInterval::NextBar, 0, 0)});  // shared with both
  sw->OnValidate();
  sw->Init();
  group->SetSwitchGlobal("Calm", Tools::AudioTriggerSource::Code);
  transport->SetMusicQueue(sw, 0);
  transport->SetMusicQueue(sw, 0);  // the playing child's exit rule sets the grid
  StepUntil([&] { return transport->CurrentSample() >= 330000; }, 500);
  group->SetSwitchGlobal("Fight", Tools::AudioTriggerSource::Code);
  transport->OnSwitchChanged(false, false, 0);
  ASSERT_EQ(transport->SwitchingStatus, SwitchingStatus::PendingSwitch);
  StepUntil([&] { return !Plays("Fight").empty(); }, 200);
  ASSERT_EQ(Plays("A").size(), 2u);
  const int switched = (Plays("Fight")[0].frame - Plays("A")[1].frame) * 960;
  EXPECT_GT(switched, 24000);
  EXPECT_LE(switched, 24000 + 960);
}

TEST_F(TransportTransitionTest, PlainSequenceMovesToItsNextChild) {
  // A: pick-up 1 beat, exit (4, 0) at 408000 of 456000 (a 2 s tail); B: pick-up 2 beats.
  auto a = Track("SA", 456000, 1, {4, 0}, 1), b = Track("SB", 480000, 2, {4, 0}, 1);
  auto seq = Container<MusicSequenceContainer>("Seq", {a, b});
  transport->SetMusicQueue(seq, 0);
  Steps(30);  // A's only pass has started: B is queued
  ASSERT_EQ(transport->SequencingStatus, SequencingStatus::PendingSequence);
  EXPECT_EQ(transport->SequenceEnterSample, 408000 - 48000);
  EXPECT_EQ(transport->SequenceExitSample, 456000);
  StepUntil([&] { return !Plays("SB").empty(); }, 500);
  const auto aPlay = Plays("SA").front();
  // B enters in the first frame at or past A's exit minus B's pick-up.
  const int aPosition = (FrameOf("SB") - aPlay.frame) * 960;
  EXPECT_GE(aPosition, 360000 - 960);
  EXPECT_LE(aPosition, 360000 + 960);
  EXPECT_EQ(transport->SequencingStatus, SequencingStatus::ChangingSequence);
  EXPECT_EQ(transport->CurrentEvent, seq);
  EXPECT_TRUE(LogHas("Music_SequenceEnter\tName: SB"));
  // A's tail stops (fade 0) when A's clip ends, 2 s later.
  StepUntil([&] { return LogHas("Music_SequenceExit"); }, 120);
  EXPECT_TRUE(std::none_of(transport->exitingInstances()->begin(), transport->exitingInstances()->end(),
                           [](const auto& h) { return h.Get() && h.Get()->PlayingStatus != PlayingStatus::Idle; }));
  const int tail = StopFrame("SA") - FrameOf("SB");
  EXPECT_GE(tail, 100);
  EXPECT_LE(tail, 101);
  EXPECT_TRUE(LogHas("Music_SequenceExit\tName: SA"));
  EXPECT_EQ(transport->SequencingStatus, SequencingStatus::None);
  // B is the last child: its pass ends in post-exit and stop.
  StepUntil([&] { return transport->PlayingStatus == PlayingStatus::Idle; }, 700);
  EXPECT_EQ(exits.size(), 1u);
  EXPECT_TRUE(Plays("SA").size() == 1);
}

TEST_F(TransportTransitionTest, SegmentLeadsToTheQueuedMusic) {
  // The segment's loop reaches the position computed from the music left (384000).
  auto a = Loop("A"), b = Loop("B"), seg = Track("Seg", 48000 * 10, 0, {4, 0}, 1);
  SvAssetLoader::RegisterEvent(seg);
  b->TransitionEntryConditions = Rules<TransitionEntryData>({Entry(0, 1, "", "Seg")});
  transport->SetMusicQueue(a, 0);
  Steps(10);
  EXPECT_EQ(transport->SetMusicQueue(b, 0), "B");
  // The segment is entered by the transition; B waits as the sequence child that follows it,
  // at the position computed from the music left (its exit minus B's pick-up).
  EXPECT_EQ(transport->QueuedEvent, seg);
  EXPECT_EQ(transport->SequencingStatus, SequencingStatus::PendingSequence);
  EXPECT_EQ(transport->SequenceEnterSample, 384000);
  StepUntil([&] { return !Plays("Seg").empty(); }, 80);
  EXPECT_TRUE(Plays("B").empty());
  StepUntil([&] { return !Plays("B").empty(); }, 600);
  // Once entered, B is the music that plays: queueing it again changes nothing.
  EXPECT_EQ(transport->CurrentEvent, b);
  EXPECT_EQ(transport->SetMusicQueue(b, 0), "");
  EXPECT_EQ(Plays("B").size(), 1u);

  // A segment whose own rule names a segment again (S1 -> S2 -> S1) ends.
  auto s1 = Track("S1", 48000 * 6, 0, {2, 0}, 1), s2 = Track("S2", 48000 * 6, 0, {2, 0}, 1);
  SvAssetLoader::RegisterEvent(s1);
  SvAssetLoader::RegisterEvent(s2);
  s1->TransitionEntryConditions = Rules<TransitionEntryData>({Entry(0, 1, "", "S2")});
  s2->TransitionEntryConditions = Rules<TransitionEntryData>({Entry(0, 1, "", "S1")});
  auto c = Loop("C");
  c->TransitionEntryConditions = Rules<TransitionEntryData>({Entry(0, 1, "", "S1")});
  EXPECT_EQ(transport->SetMusicQueue(c, 0), "C");
}

TEST_F(TransportTransitionTest, MusicWithoutTracksIsRefusedAndTheCurrentKeepsPlaying) {
  auto a = Loop("A");
  auto empty = Container<MusicRandomContainer>("Empty", {});
  auto stinger = std::make_shared<MusicStinger>();
  stinger->SetName("Sting");
  transport->SetMusicQueue(a, 0);
  Steps(5);
  for (const auto& none : std::vector<std::shared_ptr<MusicContainer>>{empty, stinger}) {
    EXPECT_EQ(transport->SetMusicQueue(none, 0), "");
    EXPECT_TRUE(log_.Contains(platform::LogType::Error, none->name() + " has no music tracks."));
  }
  EXPECT_EQ(transport->TransitioningStatus, TransitioningStatus::None);
  Steps(100);
  EXPECT_EQ(transport->CurrentEvent, a);
  EXPECT_EQ(transport->PlayingStatus, PlayingStatus::Playing);
}

TEST_F(TransportTransitionTest, SwitchCrossFades) {
  auto calm = Loop("Calm"), fight = Loop("Fight");
  auto group = std::make_shared<AudioSwitch>();
  group->SetName("Mood");
  group->SwitchNames = {"Calm", "Fight"};
  SvAssetLoader::RegisterController(group);
  auto sw = std::make_shared<MusicSwitchContainer>();
  sw->SetName("MoodMusic");
  sw->AudioSwitchReference = AudioSwitchReference("Mood");
  sw->SwitchEventMappings = {{"Calm", calm}, {"Fight", fight}};
  sw->SwitchImmediately = true;
  sw->CrossFadeTime = 1;
  sw->OnValidate();
  sw->Init();
  auto other = std::make_shared<MusicSwitchContainer>();  // a second container on the same switch
  other->SetName("OtherMusic");
  other->AudioSwitchReference = AudioSwitchReference("Mood");
  other->SwitchEventMappings = {{"Calm", Loop("OtherCalm")}, {"Fight", Loop("OtherFight")}};
  other->SwitchImmediately = true;
  other->OnValidate();
  other->Init();
  other->GetEvent();  // subscribes too, but is not the current music

  for (bool samePosition : {true, false}) {
    SCOPED_TRACE(samePosition);
    platform::AudioActionLog::Clear();
    transport->Stop(0);
    group->SetSwitchGlobal("Calm", Tools::AudioTriggerSource::Code);
    sw->SwitchToSamePosition = samePosition;
    transport->SetMusicQueue(sw, 0);
    Steps(100);
    const int at = transport->CurrentSample();
    group->SetSwitchGlobal("Fight", Tools::AudioTriggerSource::Code);  // reaches the transport at once
    EXPECT_EQ(transport->SwitchingStatus, SwitchingStatus::SwitchCrossFading);
    const auto fightPlays = Plays("Fight");
    ASSERT_EQ(fightPlays.size(), 1u);
    EXPECT_EQ(fightPlays[0].position, samePosition ? at : 0);
    EXPECT_EQ(transport->ActiveTracks.front(), fight);
    Steps(51);
    EXPECT_EQ(transport->SwitchingStatus, SwitchingStatus::None);
    EXPECT_GE(StopFrame("Calm"), 0);  // the old child faded out and ended
    group->SetSwitchGlobal("Calm", Tools::AudioTriggerSource::Code);
    Steps(60);
  }
  // The non-current container's callback leaves the music alone.
  transport->Stop(0);
  auto a = Loop("A");
  transport->SetMusicQueue(a, 0);
  Steps(5);
  group->SetSwitchGlobal("Fight", Tools::AudioTriggerSource::Code);
  EXPECT_EQ(transport->SwitchingStatus, SwitchingStatus::None);
  EXPECT_EQ(transport->ActiveTracks.front(), a);
}

TEST_F(TransportTransitionTest, StingersOnTheNextBeatOrBarInKey) {
  auto a = Loop("A");
  a->Markers[0].KeyCenter = MusicKey::D;
  auto sting = [](const char* name, TransitionInterval sync, std::vector<MusicKey> keys) {
    auto s = std::make_shared<MusicStinger>();
    s->SetName(name);
    s->TriggerSync = sync;
    s->PickUpLength = 0.1f;
    s->KeyAssignments.clear();
    for (MusicKey k : keys) s->KeyAssignments.push_back({k, music_test::MakeClip(std::string(name) + "Clip", 4800)});
    return s;
  };
  // Without music: dropped with the warning (no beat to wait for). Asked through the facade by name.
  SvAssetLoader::RegisterEvent(sting("Early", TransitionInterval::NextBeat, {MusicKey::All}));
  ::AudioManager::PlayStinger("Early");
  EXPECT_TRUE(LogHas("Music_Stinger\tName: Early\tTrigger: Code\tGameObject: Music Transport\tMessage: Stinger won't play without music"));
  EXPECT_EQ(transport->triggerStingerSample(), 0);

  transport->SetMusicQueue(a, 0);
  Steps(30);  // 28800: the last beat was at 24000
  ASSERT_EQ(transport->beatSample(), 24000);
  auto beat = sting("Beat", TransitionInterval::NextBeat, {MusicKey::C | MusicKey::D, MusicKey::E, MusicKey::All});
  transport->QueueStinger(beat);
  EXPECT_EQ(transport->triggerStingerSample(), 48000 - 4800);  // 0.1 s before the next beat
  EXPECT_TRUE(LogHas("Music_SetQueue\tName: Beat\tTrigger: Code\tGameObject: Music Transport\tMessage: Stinger will play next beat"));
  StepUntil([&] { return transport->triggerStingerSample() == 0; }, 30);
  EXPECT_GT(transport->CurrentSample(), 48000 - 4800);
  EXPECT_LE(transport->CurrentSample(), 48000 - 4800 + 960);
  EXPECT_EQ(transport->PlayHeadAudioSource()->oneShots().size(), 2u);  // C|D and All match D; E does not
  EXPECT_TRUE(LogHas("Music_Stinger\tName: Beat\tTrigger: Code\tGameObject: Music Transport\tMessage: D"));

  // Queued past the point: it moves on by whole beats; a bar counts from the last beat.
  Steps(3);  // position ~ 46080; last beat 24000 (the next is detected past 48000)
  auto late = sting("Late", TransitionInterval::NextBeat, {MusicKey::All});
  late->PickUpLength = 0.5f;  // due at 24000 + 24000 - 24000: already passed
  transport->QueueStinger(late);
  EXPECT_EQ(transport->triggerStingerSample(), 24000 + 24000 + 24000 - 24000);
  auto bar = sting("Bar", TransitionInterval::NextBar, {MusicKey::G});
  transport->QueueStinger(bar);
  EXPECT_EQ(transport->triggerStingerSample(), 24000 + 96000 - 4800);
  EXPECT_TRUE(LogHas("Message: Stinger will play next bar"));
  // A key mismatch plays nothing but still writes its record.
  StepUntil([&] { return transport->triggerStingerSample() == 0; }, 120);
  EXPECT_TRUE(LogHas("Music_Stinger\tName: Bar\tTrigger: Code\tGameObject: Music Transport\tMessage: D"));
  for (const auto& a2 : platform::AudioActionLog::Of("PlayOneShot")) EXPECT_NE(a2.clip, "BarClip");

  // ResetAll keeps a stale stinger due: it plays (or warns) with the next music.
  transport->QueueStinger(sting("Stale", TransitionInterval::NextBeat, {MusicKey::All}));
  const int due = transport->triggerStingerSample();
  transport->Stop(0);
  EXPECT_EQ(transport->triggerStingerSample(), due);
}

}  // namespace
