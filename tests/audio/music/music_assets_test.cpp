// Music assets: bar-and-beat arithmetic, marker and loop lengths, the containers' child choice
// (random, step and plain sequences, switches), settings flowing down the tree, and bad trees
// (empty lists, cycles, more than 255 children, missing children and clips, marker-less tracks).
#include "tests/audio/music/music_test_support.h"

#include "audio/model/audio_switch.h"
#include "platform/assets/assets.h"

namespace {

using namespace Sonivo;
using music_test::Container;
using music_test::Track;

// Music containers are built in code, or from JSON at the end, and asked which child to play,
// without running the transport. OnValidate links the tree and passes settings down, Init prepares
// it, GetEvent picks a child, GetNextEvent moves on in a sequence, and Dispose undoes the
// subscriptions. Settings must therefore be in place before OnValidate runs. The tests without a
// fixture cover plain arithmetic and text, while the others use the audio fixture for its captured
// log, switches and global emitter.
class MusicAssetsTest : public audio_test::AudioTest {};

TEST(BarAndBeatTest, ArithmeticAndOrder) {
  // A started beat counts as a whole one: 5.2 beats are one bar of 4 and 1.2 beats, which rounds
  // up to beat 2.
  EXPECT_EQ(BarAndBeat::ToBarAndBeat(5.2f, 4), BarAndBeat(1, 2));
  EXPECT_EQ(BarAndBeat::ToBarAndBeat(4, 4), BarAndBeat(1, 0));
  EXPECT_EQ(BarAndBeat::ToBarAndBeat(0.5f, 4), BarAndBeat(0, 1));
  BarAndBeat a(0, 2);
  EXPECT_EQ(&a.Negative(4), &a);  // in place
  // A negative position keeps its beat positive and borrows a bar: two beats before zero is -1 * 4
  // + 2 = -2. A whole number of bars, as below, needs no borrowing.
  EXPECT_EQ(a, BarAndBeat(-1, 2));
  EXPECT_EQ(BarAndBeat(2, 0).Negative(4), BarAndBeat(-2, 0));
  EXPECT_FLOAT_EQ(BarAndBeat(1, 3).ToBars(4), 1.75f);  // not the integer quotient
  EXPECT_EQ(BarAndBeat(2, 1).ToBeats(4), 9);
  // Bars decide before beats, so the larger beat number on the left does not matter.
  EXPECT_LT(BarAndBeat(1, 3), BarAndBeat(2, 0));
  EXPECT_GT(BarAndBeat(2, 0), BarAndBeat(1, 3));
  EXPECT_GE(BarAndBeat(1, 2), BarAndBeat(1, 2));
  EXPECT_LE(BarAndBeat(1, 2), BarAndBeat(1, 2));
  EXPECT_NE(BarAndBeat::OneBar, BarAndBeat::OneBeat);
  EXPECT_EQ(BarAndBeat(6, 3).GetHashCode(), 6 ^ 3);
  // A bad metre answers a neutral value instead of dividing by zero.
  EXPECT_EQ(BarAndBeat::ToBarAndBeat(5, 0), BarAndBeat::Zero);
  // Without a usable metre the beat part is dropped and the bars alone remain.
  EXPECT_FLOAT_EQ(BarAndBeat(3, 1).ToBars(0), 3.0f);
}

TEST(MusicMarkerTest, BeatBarAndLoopLengths) {
  MusicMarker m;
  m.Tempo = 90;
  m.BeatDuration = BeatDuration::_8;
  m.BeatsPerBar = 6;
  // Tempo counts quarter notes, so an eighth lasts half of 60 / 90 s, a third of a second, and six
  // of them make the 2 s bar. A sixteenth halves the beat again.
  EXPECT_FLOAT_EQ(m.BeatDurationInSeconds(), 30.0f / 90);
  EXPECT_FLOAT_EQ(m.BarDurationInSeconds(), 2.0f);
  m.BeatDuration = BeatDuration::_16;
  EXPECT_FLOAT_EQ(m.BeatDurationInSeconds(), 15.0f / 90);
  m.Tempo = 0;
  // A zero tempo gives length zero, not an infinite one.
  EXPECT_EQ(m.BeatDurationInSeconds(), 0.0f);

  MusicTrack t;
  // The sample data can stay empty because only the declared rate and length enter the
  // calculation.
  t.Clip = std::make_shared<platform::AudioClip>("c", 48000, 1, 500000, std::vector<std::int16_t>{});
  t.ExitPosition = {4, 0};
  EXPECT_EQ(t.LoopDurationSamples(), 384000);  // 120 bpm, 4/4: 8 s
  // Two markers: 2 bars at 120 (4 s), then 60 bpm 3/4 from bar 2 up to exit (4, 1.5 bars)
  MusicMarker second;
  second.BarNumber = 2;
  second.Tempo = 60;
  second.BeatsPerBar = 2;
  t.Markers.push_back(second);
  t.ExitPosition = {3, 1};
  // Bars 0 and 1 take 2 s each. From bar 2 a bar is two beats of 1 s, and exit (3, 1) lies 1.5
  // such bars further on, so the loop is 4 + 3 = 7 s, or 336000 samples.
  EXPECT_EQ(t.LoopDurationSamples(), static_cast<int>((4.0f + 2.0f * 1.5f) * 48000));
  t.UseDefaultLoopStyle = true;
  // The default loop style takes the whole clip and ignores markers and exit.
  EXPECT_EQ(t.LoopDurationSamples(), 500000);
  t.UseDefaultLoopStyle = false;
  t.Markers.clear();
  EXPECT_EQ(t.LoopDurationSamples(), 0);
}

TEST(MusicKeyTest, Text) {
  EXPECT_EQ(MusicKeyText(MusicKey::All), "All");
  EXPECT_EQ(MusicKeyText(MusicKey::None), "None");
  // Keys are bit flags, so a combination lists its members, while All and None have words of their
  // own.
  EXPECT_EQ(MusicKeyText(MusicKey::C | MusicKey::Db), "C, Db");
  EXPECT_EQ(MusicKeyText(MusicKey::Bb), "Bb");
}

TEST_F(MusicAssetsTest, ChildChoice) {
  auto a = Track("A", 100), b = Track("B", 100), c = Track("C", 100);
  // Random with AvoidRepeat never repeats (seeded, many draws), and reaches every child.
  platform::Random::Seed(11);
  auto random = Container<MusicRandomContainer>("R", {a, b, c});
  std::shared_ptr<MusicContainer> last;
  std::set<MusicContainer*> seen;
  for (int i = 0; i < 300; ++i) {
    auto next = random->GetEvent();
    // On the first draw last is still null, so this also demands that a child is returned at all.
    ASSERT_NE(next, last) << "draw " << i;
    seen.insert(next.get());
    last = next;
  }
  EXPECT_EQ(seen.size(), 3u);
  // Without it the same child does repeat.
  random->AvoidRepeat = false;
  bool repeated = false;
  // Each try compares two consecutive draws, and the first equal pair ends the loop.
  for (int i = 0; i < 100 && !repeated; ++i) repeated = random->GetEvent() == random->GetEvent();
  EXPECT_TRUE(repeated);

  auto step = Container<MusicSequenceContainer>("S", {a, b, c});
  // In step mode the container remembers its place between GetEvent calls, so the fourth call
  // wraps to the first child.
  step->SequenceByStep = true;
  std::vector<std::shared_ptr<MusicContainer>> got;
  for (int i = 0; i < 4; ++i) got.push_back(step->GetEvent());
  EXPECT_EQ(got, (std::vector<std::shared_ptr<MusicContainer>>{a, b, c, a}));

  auto plain = Container<MusicSequenceContainer>("P", {a, b});
  // In plain mode GetEvent returns to the first child each time, and only GetNextEvent advances.
  EXPECT_EQ(plain->GetEvent(), a);
  EXPECT_EQ(plain->GetEvent(), a);
  EXPECT_EQ(plain->GetNextEvent(), b);
  EXPECT_EQ(plain->GetNextEvent(), nullptr);  // the end, no loop
  plain->LoopEntireSequence = true;
  // GetEvent rewinds after the end was reached. The next step is b, and the one after it wraps to
  // a because the sequence loops.
  plain->GetEvent();
  plain->GetNextEvent();
  EXPECT_EQ(plain->GetNextEvent(), a);

  // Leaves and layers choose nothing; empty containers answer nothing instead of indexing.
  EXPECT_EQ(a->GetEvent(), nullptr);
  EXPECT_EQ(Container<MusicLayerContainer>("L", {a, b})->GetEvent(), nullptr);
  for (auto empty : std::vector<std::shared_ptr<MusicContainer>>{
           Container<MusicRandomContainer>("ER", {}), Container<MusicSequenceContainer>("ES", {})}) {
    EXPECT_EQ(empty->GetEvent(), nullptr);
    EXPECT_FALSE(empty->IsValid());
  }
  auto emptyStep = Container<MusicSequenceContainer>("ESS", {});
  // Step mode is checked separately because it chooses its child differently from the plain mode
  // above.
  emptyStep->SequenceByStep = true;
  EXPECT_EQ(emptyStep->GetEvent(), nullptr);
  EXPECT_EQ(emptyStep->GetNextEvent(), nullptr);
}

TEST_F(MusicAssetsTest, MoreThan255ChildrenAreAllReached) {
  std::vector<std::shared_ptr<MusicContainer>> children;
  for (int i = 0; i < 300; ++i) {
    // These tracks carry no clip, since choosing a child does not need one.
    auto t = std::make_shared<MusicTrack>();
    t->SetName("T" + std::to_string(i));
    children.push_back(t);
  }
  auto step = Container<MusicSequenceContainer>("S", children);
  step->SequenceByStep = true;
  // A position held in 8 bits would wrap to 0 after child 255 and never reach children 256 to 299.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(step->GetEvent(), children[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(step->GetEvent(), children[0]);
  auto plain = Container<MusicSequenceContainer>("P", children);
  // This places the sequence on child 0, so the walk below starts at 1.
  plain->GetEvent();
  for (int i = 1; i < 300; ++i) ASSERT_EQ(plain->GetNextEvent(), children[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(plain->GetNextEvent(), nullptr);
}

TEST_F(MusicAssetsTest, SwitchFollowsTheGlobalValueAndFallsBack) {
  MakeGlobalEmitter();
  auto calm = Track("Calm", 100), fight = Track("Fight", 100);
  auto sw = std::make_shared<MusicSwitchContainer>();
  sw->SetName("Mood");
  sw->AudioSwitchReference = AudioSwitchReference("MoodSwitch");
  sw->SwitchEventMappings = {{"Calm", calm}, {"Fight", fight}, {"Odd", std::make_shared<audio_test::TestEvent>("sfx")}};
  // OnValidate builds ChildEvents from the mappings, one slot for each in the same order, and sets
  // the children's parent.
  sw->OnValidate();
  ASSERT_EQ(sw->ChildEvents.size(), 3u);
  EXPECT_EQ(sw->ChildEvents[2], nullptr);  // a non-music mapping is an empty slot
  EXPECT_EQ(calm->ParentContainer.lock(), sw);
  // No switch loaded: the first mapping.
  EXPECT_EQ(sw->GetEvent(), calm);

  auto group = std::make_shared<AudioSwitch>();
  group->SetName("MoodSwitch");
  group->SwitchNames = {"Calm", "Fight", "Odd", "Unknown"};
  SvAssetLoader::RegisterController(group);
  EXPECT_EQ(sw->GetEvent(), calm);  // makes the global switch instance, which has no value yet
  struct Case {
    const char* value;
    std::shared_ptr<MusicContainer> expected;
  };
  // Unknown is a value of the switch without a mapping and falls back to the first one. Odd has a
  // mapping, but to something that is not music, so it answers null and does not fall back.
  for (const Case& c : {Case{"Fight", fight}, Case{"Calm", calm}, Case{"Unknown", calm}, Case{"Odd", nullptr}}) {
    group->SetSwitchGlobal(c.value, Tools::AudioTriggerSource::Code);
    platform::Engine::StepFrames(1);
    EXPECT_EQ(sw->GetEvent(), c.expected) << c.value;
  }
  // SwitchImmediately subscribes once, however often the container is asked.
  sw->SwitchImmediately = true;
  sw->Init();
  sw->GetEvent();
  sw->GetEvent();
  // The global value lives in the switch instance of the global emitter's object, which is where
  // the container subscribes.
  auto* instance = group->GetSwitchInstance(GlobalAudioEmitter::GlobalObject.Get());
  ASSERT_NE(instance, nullptr);
  // Init and both GetEvent calls had the chance to subscribe. A second handler would react twice
  // to one change.
  EXPECT_EQ(instance->OnSwitchChanged.Count(), 1u);
  // A handler left behind would still be called for a container that is already disposed.
  sw->Dispose();
  EXPECT_EQ(instance->OnSwitchChanged.Count(), 0u);
  EXPECT_EQ(std::make_shared<MusicSwitchContainer>()->GetEvent(), nullptr);  // no mappings
}

TEST_F(MusicAssetsTest, SettingsFlowDownAndRulesAreShared) {
  auto leaf = Track("Leaf", 100, 0, {4, 0}, 3);
  auto own = Track("Own", 100);
  // The two overrides work separately: one keeps the transition rules, the other keeps controls
  // such as the volume.
  own->OverrideTransition = true;
  own->OverrideControls = true;
  own->Volume = 0.25f;
  // The helper validates here, so leaf first takes its settings from mid. Validating top later has
  // to replace them.
  auto mid = Container<MusicSequenceContainer>("Mid", {leaf});
  auto top = std::make_shared<MusicLayerContainer>();
  top->SetName("Top");
  top->ChildEvents = {mid, own};
  top->Volume = 0.5f;
  top->Pitch = 1.5f;
  top->Pan = -0.5f;
  top->LowPassFilter = true;
  top->LowPassCutoff = 800;
  top->LowPassResonance = 2;
  top->HighPassFilter = true;
  top->HighPassCutoff = 90;
  top->HighPassResonance = 3;
  top->SubMixer = true;
  top->AudioMixer = "Score";
  top->Mappings = {std::make_shared<ParameterMapping>()};
  top->FadeInTime = 7;
  top->LoopCount = 9;
  // One call on the root must reach the grandchild as well, and it runs only after the fields
  // above are set.
  top->OnValidate();
  for (const auto& c : std::vector<std::shared_ptr<MusicContainer>>{mid, leaf}) {
    // This compares pointers, not contents, so parent and child hold one shared list of rules.
    EXPECT_EQ(c->TransitionEntryConditions, top->TransitionEntryConditions);  // the same array object
    EXPECT_EQ(c->TransitionExitConditions, top->TransitionExitConditions);
    EXPECT_EQ(c->Volume, 0.5f);
    EXPECT_EQ(c->Pitch, 1.5f);
    EXPECT_EQ(c->Pan, -0.5f);
    EXPECT_TRUE(c->LowPassFilter && c->HighPassFilter && c->SubMixer);
    EXPECT_EQ(c->LowPassCutoff, 800);
    EXPECT_EQ(c->LowPassResonance, 2);
    EXPECT_EQ(c->HighPassCutoff, 90);
    EXPECT_EQ(c->HighPassResonance, 3);
    EXPECT_EQ(c->AudioMixer, "Score");
    EXPECT_EQ(c->Mappings, top->Mappings);
    EXPECT_FALSE(c->IndependentEvent);
    EXPECT_EQ(c->FadeInTime, 0);  // fades and loop counts stay the child's own
  }
  EXPECT_EQ(leaf->LoopCount, 3);
  EXPECT_EQ(mid->LoopCount, 0);
  EXPECT_NE(own->TransitionEntryConditions, top->TransitionEntryConditions);
  EXPECT_EQ(own->Volume, 0.25f);
  // The direct parent of leaf is mid, but GetParentContainer climbs on to the top of the tree.
  EXPECT_EQ(leaf->GetParentContainer(), top);
  // Editing the parent's rules reaches the children sharing them.
  top->TransitionExitConditions->front()->FadeOutTime = 4;
  EXPECT_EQ(leaf->TransitionExitConditions->front()->FadeOutTime, 4);
}

TEST_F(MusicAssetsTest, BadTreesAreReportedAndEndTheirWalks) {
  auto a = std::make_shared<MusicSequenceContainer>();
  a->SetName("A");
  auto b = std::make_shared<MusicRandomContainer>();
  b->SetName("B");
  auto noClip = std::make_shared<MusicTrack>();
  noClip->SetName("NoClip");
  // The three slots are a proper child, the container itself and an empty one.
  a->ChildEvents = {b, a, nullptr};
  b->ChildEvents = {a, noClip};  // A -> B -> A
  a->OnValidate();               // ends: a visited set
  EXPECT_EQ(a->ChildEvents[1], nullptr);  // itself as a child is dropped
  a->CleanUp();
  a->Init();
  a->Dispose();
  // A now has two empty slots, the dropped self-reference and the null it was given, which matches
  // the count of two for both wordings.
  EXPECT_EQ(log_.Count(platform::LogType::Error, "Child Event of Music Container A is missing!"), 2u);
  EXPECT_EQ(log_.Count(platform::LogType::Error, "ChildEvent of MusicContainer A is missing!"), 2u);
  EXPECT_EQ(log_.Count(platform::LogType::Error, "AudioClip of MusicTrack NoClip is missing!"), 2u);  // CleanUp, Init
  EXPECT_FALSE(noClip->IsValid());
  // A tree built in code keeps its own cycle alive (the asset reader refuses one at load).
  a->ChildEvents.clear();
  b->ChildEvents.clear();

  // The helper relies on a new track having one marker. With none left, and the default loop style
  // off, the loop has no length, and Init reports that.
  auto noMarkers = Track("Bare", 100);
  noMarkers->Markers.clear();
  noMarkers->Init();
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "MusicTrack Bare loops by markers but has no marker"));
}

TEST_F(MusicAssetsTest, LoadsFromTheAssetForm) {
  // Create finds a class by the type name in the JSON, so the types must be registered first.
  RegisterAudioAssetTypes();
  std::string error;
  auto read = [&error](const char* type, const nlohmann::json& fields) {
    auto obj = platform::DataObjectTypes::Create(std::string("Audio/Music/") + type, {{"type", type}, {"fields", fields}},
                                                 error);
    EXPECT_TRUE(obj) << error;
    return obj;
  };
  // The cast gives null both for a failed read and for a wrong type, which the assertion below
  // catches.
  auto track = std::dynamic_pointer_cast<MusicTrack>(read(
      "MusicTrack", {{"LoopCount", 2},
                     {"PickupBeats", 1.5},
                     {"ExitPosition", {{"Bar", 4}, {"Beat", 2}}},
                     {"Markers", {{{"Tempo", 90}, {"BeatsPerBar", 3}, {"BeatDuration", "_8"}, {"KeyCenter", "D, A"}}}},
                     {"TransitionExitConditions",
                      {{{"Target", "Battle"}, {"Interval", "NextBar"}, {"GridLength", {{"Bar", 2}, {"Beat", 0}}}}}}}));
  ASSERT_TRUE(track);
  EXPECT_EQ(track->LoopCount, 2);
  EXPECT_EQ(track->ExitPosition, BarAndBeat(4, 2));
  // A fresh track already has a marker, so a size of one shows that the list replaces it and does
  // not add to it.
  ASSERT_EQ(track->Markers.size(), 1u);
  EXPECT_EQ(track->Markers[0].BeatDuration, BeatDuration::_8);
  EXPECT_EQ(track->Markers[0].KeyCenter, MusicKey::D | MusicKey::A);
  ASSERT_EQ(track->TransitionExitConditions->size(), 1u);
  // No asset of this name is registered in the test, and the reference still keeps the name.
  EXPECT_EQ(RefName(track->TransitionExitConditions->front()->Target), "Battle");
  EXPECT_EQ(track->TransitionExitConditions->front()->Interval, TransitionInterval::NextBar);
  EXPECT_EQ(track->TransitionEntryConditions->size(), 1u);  // the default rule

  struct Bad {
    const char* type;
    nlohmann::json fields;
  };
  // Each entry breaks one rule: a marker list must not be empty, 256 is one more than the 8-bit
  // loop count holds, and the last two are names their enums do not have. The whole object is
  // refused, with no default put in place of the bad field.
  for (const Bad& bad : {Bad{"MusicTrack", {{"Markers", nlohmann::json::array()}}},
                         Bad{"MusicTrack", {{"LoopCount", 256}}},
                         Bad{"MusicTrack", {{"Markers", {{{"KeyCenter", "H"}}}}}},
                         Bad{"MusicStinger", {{"TriggerSync", "Soon"}}}}) {
    // Cleared so that a message from the case before cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(platform::DataObjectTypes::Create("Audio/Bad", {{"type", bad.type}, {"fields", bad.fields}}, error))
        << bad.fields.dump();
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
