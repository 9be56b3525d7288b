// Animation and UI sound components: the state filter of animation events, conditions, voice rules, blocked plays, state records, the UI handlers.
#include "audio/components/animation_sound.h"
#include "audio/components/timeline_sound.h"
#include "audio/components/ui_sounds.h"
#include "platform/assets/animation.h"

#include "../audio_test_support.h"

namespace {

using audio_test::AudioTest;
using namespace Sonivo;
using namespace Sonivo::Components;

// Drives the sound components directly and checks what they leave behind: calls recorded by fake
// events, log lines, or events on an animation clip. The set-up runs the base reset first, since
// that clears the engine and audio state, and only then makes the global emitter, the events "H"
// and "Vo_Line" and a hero with an AnimationSound. Components find the fakes by their registered
// names, and each fake appends to its calls list, so the tests clear that list or compare its size
// between steps. The hero and sound pointers do not own their objects.
class AnimationUiTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    MakeGlobalEmitter();
    hit_ = Register("H");
    voice_ = Register("Vo_Line", Tools::AudioObjectType::Voice);
    hero_ = platform::SceneObject::Create("Hero");
    sound_ = hero_->AddComponent<AnimationSound>();
  }
  // The defaults stand for an event with integer 0 and no firing state, which the first table rows
  // below let through.
  static platform::AnimationEvent Evt(std::string text, int i = 0, std::string state = {}) {
    platform::AnimationEvent e;
    e.stringParameter = std::move(text);
    e.intParameter = i;
    e.stateName = std::move(state);
    return e;
  }
  std::shared_ptr<audio_test::TestEvent> hit_, voice_;
  platform::SceneObject* hero_ = nullptr;
  AnimationSound* sound_ = nullptr;
};

TEST_F(AnimationUiTest, AnimationEventsPlayByStateAndConditions) {
  // The integer rows show that 3 passes under Battle but not None, 1 passes under None but not
  // Battle, and 0 passes under None and Show. In "H.Battle.S" the parts after the name are
  // conditions that count separately: Battle alone or firing state S alone gives one play, both
  // together give two, and Show with X gives none.
  const struct {
    AnimationAudioState state;
    std::string text;
    int integer;
    std::string firingState;
    std::size_t plays;
  } cases[] = {
      {AnimationAudioState::None, "H", 0, "", 1},      {AnimationAudioState::Show, "H", 0, "", 1},
      {AnimationAudioState::Battle, "H", 3, "", 1},    {AnimationAudioState::None, "H", 3, "", 0},
      {AnimationAudioState::None, "H", 1, "", 1},      {AnimationAudioState::Battle, "H", 1, "", 0},
      {AnimationAudioState::Battle, "H.Battle.S", 0, "", 1}, {AnimationAudioState::None, "H.Battle.S", 0, "S", 1},
      {AnimationAudioState::Battle, "H.Battle.S", 0, "S", 2}, {AnimationAudioState::Show, "H.Battle.S", 0, "X", 0},
  };
  for (const auto& c : cases) {
    // Each row expects its own number of calls, so those of the row before must go.
    hit_->calls.clear();
    sound_->SetAnimationState(c.state);
    sound_->PlaySound(Evt(c.text, c.integer, c.firingState));
    EXPECT_EQ(hit_->calls.size(), c.plays) << c.text << " " << c.integer << " " << Name(c.state) << " " << c.firingState;
  }
}

TEST_F(AnimationUiTest, VoicesIgnoreTheIntegerFilterAndDisabledSoundBlocksOnlyPlays) {
  // The two voice events differ only in their integer: 2 leaves the voice silent and 0 plays it.
  // The list is not cleared in between, so the size of 1 covers both attempts.
  sound_->PlayVoice(Evt("Vo_Line", 2));
  EXPECT_TRUE(voice_->calls.empty());
  sound_->PlayVoice(Evt("Vo_Line", 0));
  EXPECT_EQ(voice_->calls.size(), 1u);

  sound_->disablesound = true;
  hit_->calls.clear();
  sound_->PlaySound(Evt("H"));
  EXPECT_TRUE(hit_->calls.empty());
  // A stop must still get through while disabled, or a sound already playing could not be ended.
  sound_->StopSound("H");
  ASSERT_EQ(hit_->calls.size(), 1u);
  // rfind with position 0 is a starts-with test; the fade is recorded as "0.200000", so the prefix
  // leaves its trailing digits out.
  EXPECT_EQ(hit_->calls[0].rfind("Stop Hero 0.2", 0), 0u) << hit_->calls[0];
}

TEST_F(AnimationUiTest, StateChangesWriteOneRecordEach) {
  AudioState state;
  state.AnimationAudioState = AnimationAudioState::Battle;
  state.ResetStateOnExit = false;
  state.OnStateEnter(hero_);
  // This second entry finds Battle already in place, so two calls must leave a single record.
  state.OnStateEnter(hero_);
  EXPECT_EQ(log_.Count(platform::LogType::Log, "AudioState_SetValue\tName: Battle\tTrigger: AudioState"), 1u);
  EXPECT_EQ(sound_->animationAudioState(), AnimationAudioState::Battle);
  // The enter calls ran with the flag off; switching it on makes the exit bring the sound back to
  // None.
  state.ResetStateOnExit = true;
  state.OnStateExit(hero_);
  EXPECT_EQ(sound_->animationAudioState(), AnimationAudioState::None);
}

TEST_F(AnimationUiTest, LegacySoundsShareClipEventsAndRemoveOnlyTheirOwn) {
  // One second at 30 frames per second, so an entry at frame 15 falls at 0.5 s. Both objects get
  // this same clip, which is why additions and removals have to be shared between them.
  auto clip = platform::AnimationClip::Create("Attack", 1, 30);
  platform::AnimationEvent authored;
  authored.functionName = "PlaySound";
  authored.stringParameter = "Authored";
  clip->events.push_back(authored);
  const auto place = [&](const std::string& name) {
    auto* obj = platform::SceneObject::Create(name);
    obj->AddComponent<platform::Animation>()->AddClip(clip);
    auto* legacy = obj->AddComponent<LegacyAnimationSound>();
    PostEventReference play("H"), stopMusic("Music_Theme"), mute("Vo_Line");
    stopMusic.Action = AudioEventAction::Stop;
    mute.Action = AudioEventAction::Mute;
    // Of these five entries only two add an event: H at frame 15 and the music stop at frame 0.
    // "Missing" names no clip here, the mute adds nothing, and "Authored" at frame 0 matches the
    // event the clip already has. The second object repeats the list without making duplicates.
    legacy->AudioEvents = {{"Attack", 15, play}, {"Attack", 0, stopMusic}, {"Missing", 0, play}, {"Attack", 3, mute},
                           {"Attack", 0, PostEventReference("Authored")}};
    return obj;
  };
  auto* a = place("A");
  auto* b = place("B");
  platform::Engine::Step(0.02f);
  std::vector<std::string> seen;
  for (const auto& e : clip->events) seen.push_back(e.functionName + " " + e.stringParameter + " " + std::to_string(e.time));
  EXPECT_EQ(seen, (std::vector<std::string>{"PlaySound Authored 0.000000", "PlaySound H 0.500000",
                                            "StopMusic Music_Theme 0.000000"}));
  platform::Engine::DestroyImmediate(a);
  EXPECT_EQ(clip->events.size(), 3u);  // B still relies on them
  platform::Engine::DestroyImmediate(b);
  // With the last user gone both added events are removed, but the authored one stays although
  // each object had an entry equal to it.
  ASSERT_EQ(clip->events.size(), 1u);
  EXPECT_EQ(clip->events[0].stringParameter, "Authored");
}

TEST_F(AnimationUiTest, UiHandlers) {
  auto* panel = platform::SceneObject::Create("Panel");
  // The panel stays inactive while components are added, so their event lists are filled before
  // they can start.
  panel->SetActive(false);
  auto* dropdown = panel->AddComponent<DropdownSound>();
  dropdown->PopupEvents = {PostEventReference("H")};
  dropdown->CloseEvents = {PostEventReference("H")};
  // The same event serves for opening and closing; the Stop action is what tells the two apart in
  // the recorded calls.
  dropdown->CloseEvents[0].Action = AudioEventAction::Stop;
  auto* menu = panel->AddComponent<MenuSound>();
  menu->OpenEvents = {PostEventReference("H")};
  auto* toggle = panel->AddComponent<ToggleSound>();
  toggle->ToggleOffEvents = {PostEventReference("H")};
  panel->SetActive(true);

  dropdown->PlayCloseSound();  // never opened: nothing
  EXPECT_TRUE(hit_->calls.empty());
  platform::Engine::Step(0.02f);  // the menu opens in its start step
  ASSERT_EQ(hit_->calls.size(), 1u);
  dropdown->PlayPopupSound();
  ASSERT_EQ(hit_->calls.size(), 2u);
  dropdown->PlayCloseSound();
  ASSERT_GE(hit_->calls.size(), 3u);
  EXPECT_EQ(hit_->calls[2].rfind("Stop", 0), 0u);
  // The close is only required to add at least one record, so the count actually reached becomes
  // the base for the checks that follow.
  const std::size_t afterClose = hit_->calls.size();
  dropdown->PlayCloseSound();  // closed already
  toggle->PlaySound(true);     // no on events
  EXPECT_EQ(hit_->calls.size(), afterClose);
  toggle->PlaySound(false);
  EXPECT_EQ(hit_->calls.size(), afterClose + 1);
}

TEST_F(AnimationUiTest, TimelineClipsPickTheirEmitterAndEndOnlyWhenFinished) {
  auto* directorObj = platform::SceneObject::Create("Cutscene");
  auto* director = directorObj->AddComponent<platform::PlayableDirector>();
  auto* sound = directorObj->AddComponent<TimelineSound>();
  // Clip indexes are one higher than positions in this list, as index 0 is the timeline itself: 1
  // is the hero, 2 the null entry, and 3 lies past the end.
  sound->Emitters = {platform::Handle<platform::SceneObject>(hero_), nullptr};
  AudioTimelineClip clip;
  EXPECT_EQ(clip.AutoRename(), "Empty Audio Clip");
  clip.StartEvents = {PostEventReference("H")};
  clip.EndEvents = {PostEventReference("H")};
  clip.EndEvents[0].Action = AudioEventAction::Stop;
  clip.EmitterIndex = 3;  // past the list: the director object's sound source
  clip.EndTime = 2;
  auto behaviour = clip.CreatePlayable(directorObj);
  EXPECT_EQ(clip.GetEmitterNames(), (std::vector<std::string>{"Timeline", "Hero", "Emitter is Missing!"}));
  EXPECT_EQ(clip.AutoRename(), "H");
  EXPECT_EQ(behaviour->emitter(), directorObj);

  behaviour->OnBehaviourPause();  // before any play: nothing
  EXPECT_TRUE(hit_->calls.empty());
  behaviour->OnBehaviourPlay();
  behaviour->OnBehaviourPlay();  // once per pass
  // Time 1 is short of EndTime 2, so this pause must not fire the end events and the single play
  // stays the only record. At time 2 the same call sends the stop.
  director->time = 1;
  behaviour->OnBehaviourPause();  // a pause before the end
  ASSERT_EQ(hit_->calls.size(), 1u);
  EXPECT_EQ(hit_->calls[0].rfind("Play Cutscene", 0), 0u);
  director->time = 2;
  behaviour->OnBehaviourPause();
  ASSERT_GE(hit_->calls.size(), 2u);
  EXPECT_EQ(hit_->calls[1].rfind("Stop Cutscene", 0), 0u);

  // Index 1 addresses the first emitter; a director object gets a TimelineSound (an emitter of its
  // own) when it has none, so an index past its empty list sounds there.
  clip.EmitterIndex = 1;
  EXPECT_EQ(clip.CreatePlayable(directorObj)->emitter(), hero_);
  auto* other = platform::SceneObject::Create("Other");
  other->AddComponent<platform::PlayableDirector>();
  // Here index 2 falls past an empty list; on "Cutscene" it would meet the null entry instead.
  clip.EmitterIndex = 2;
  EXPECT_EQ(clip.CreatePlayable(other)->emitter(), other);
}

}  // namespace
