// The login buttons: stored music and effect switches, defensive reading, layout, repair, close.
#include "launcher/login/login_buttons_wrap.h"

#include <gtest/gtest.h>

#include "audio/runtime/audio_manager.h"
#include "foundation/player_prefs.h"
#include "platform/app/app.h"
#include "platform/media/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/app/prefs.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/ui_controller.h"
#include "platform/ui/ui_package.h"
#include "platform/ui/ui_root.h"
#include "platform/ui/ui_widgets.h"

namespace {

using platform::AudioSource;
using Core::PlayerPrefs;

// On controller c1, page 0 shows sound on and page 1 shows it off. The buttons stand 100 apart
// from right to left, each 60 wide, all in the group "wrap".
constexpr const char* kPackage = R"({"id": "gifssgy3", "name": "ruchanganniu",
  "items": [{"id": "wmni4", "name": "Main", "width": 1280, "height": 720, "children": [
    {"name": "wrap", "type": "group", "x": 100, "y": 10},
    {"name": "music", "type": "button", "x": 1200, "width": 60, "group": "wrap",
     "controllers": [{"name": "c1", "pages": 2, "selected": 0}]},
    {"name": "service", "type": "button", "x": 1100, "width": 60, "group": "wrap"},
    {"name": "fixBtn", "type": "button", "x": 1000, "width": 60, "group": "wrap"}]}]})";

// One row for each language, with the language number in the first column. Counting from 0,
// columns 4, 5 and 6 hold the texts for sound, service and repair, so language 23 shows "Son" and
// "Aide".
constexpr const char* kTips = "0\ta\tb\tc\tSound\tService\tRepair\n23\ta\tb\tc\tSon\tAide\tFix\n";

// Each test starts with two silent-to-compare players, no stored settings and the audio middleware
// marked as not started. The bar itself is a single static instance, so TearDown has to close it
// before the UI and the engine are reset.
class LoginButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Engine::Reset();
    platform::App::Reset();
    platform::ResetUIToolkit();
    platform::Prefs::DeleteAll();
    // The repair button shows only on phones, so the default here is a platform on which it is
    // visible.
    platform::App::SetPlatform(platform::RuntimePlatform::Android);
    AudioInitSettings::Initialized = false;
    // The players must exist before the bar is shown, because showing it applies the stored
    // settings to them straight away.
    all_ = MakePlayer("vdr_login_all");
    logo_ = MakePlayer("logo", platform::SceneObject::Create("logo_qel"));
    ASSERT_TRUE(platform::UIPackage::AddPackageFromDescription(kPackage, "UIViews/ruchanganniu", nullptr));
  }
  void TearDown() override {
    LoginButtonsWrap::Close();
    AudioInitSettings::Initialized = false;
    platform::Prefs::DeleteAll();
    platform::ResetUIToolkit();
    platform::Engine::Reset();
    platform::App::Reset();
  }

  // Starts both sources at half volume with the music source disabled. Neither matches the default
  // result, so a volume of 1 and an enabled source prove that the bar has set them.
  PlayAudioSource* MakePlayer(const char* name, platform::SceneObject* parent = nullptr) {
    auto* obj = platform::SceneObject::Create(name);
    if (parent) obj->SetParent(parent);
    auto* music = obj->AddComponent<AudioSource>();
    auto* sfx = obj->AddComponent<AudioSource>();
    music->SetVolume(0.5f);
    sfx->SetVolume(0.5f);
    music->SetEnabled(false);
    return obj->AddComponent<PlayAudioSource>(platform::Handle<AudioSource>(music),
                                              platform::Handle<AudioSource>(sfx));
  }

  // Show returns nothing, so the bar is fetched from Instance(), which is null when there is none;
  // tests assert on that before using it.
  LoginButtonsWrap* ShowBar(int language = 0) {
    LoginButtonsWrap::Show(kTips, language);
    return LoginButtonsWrap::Instance();
  }
  static float MusicVol(PlayAudioSource* p) { return p->musicsource.Get()->volume(); }
  static float SfxVol(PlayAudioSource* p) { return p->sfxsource.Get()->volume(); }

  PlayAudioSource* all_ = nullptr;
  PlayAudioSource* logo_ = nullptr;
};

// A missing switch counts as on and a missing slider as its maximum of 10, and 10 out of 10 gives
// the volume 1.
TEST_F(LoginButtonsTest, NothingStoredMeansBothOnAtFullVolume) {
  LoginButtonsWrap* bar = ShowBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parent(), &platform::GRoot::inst());
  EXPECT_EQ(bar->audioBtn->GetController("c1")->selectedIndex(), 0);
  for (PlayAudioSource* p : {all_, logo_}) {
    EXPECT_EQ(MusicVol(p), 1.0f);
    EXPECT_EQ(SfxVol(p), 1.0f);
    EXPECT_TRUE(p->musicsource.Get()->enabled());
  }
  EXPECT_EQ(bar->audioBtn->title(), "Sound");
  EXPECT_TRUE(bar->fixBtn->visible());
  LoginButtonsWrap::Show(kTips, 23);  // a second Show only applies the settings again
  EXPECT_EQ(LoginButtonsWrap::Instance(), bar);
  // The bar is the same object, but the language of the second call has been taken over.
  EXPECT_EQ(LoginButtonsWrap::LanguageId, 23);
}

TEST_F(LoginButtonsTest, MusicOffEffectsOnShowsOnAndTheFirstClickStoresOffUnderBothKeys) {
  // Only the part before the "#" counts, so this means music off. Nothing is stored for the
  // effects, which are therefore on.
  PlayerPrefs::SetString("GAME_SETTINGMUSICBTN", "0#123");
  LoginButtonsWrap* bar = ShowBar();
  ASSERT_NE(bar, nullptr);
  // The single button stands for both switches and shows "on" as long as one of them is on.
  EXPECT_EQ(bar->audioBtn->GetController("c1")->selectedIndex(), 0);
  EXPECT_EQ(MusicVol(all_), 0.0f);
  EXPECT_EQ(SfxVol(all_), 1.0f);

  // As the button shows "on", the click turns both off instead of turning the music back on.
  ASSERT_TRUE(bar->audioBtn->FireClick());
  EXPECT_EQ(bar->audioBtn->GetController("c1")->selectedIndex(), 1);
  EXPECT_FALSE(bar->curIsPlay);
  const std::string music = PlayerPrefs::GetString("GAME_SETTINGMUSICBTN", "");
  // Only the leading "0#" is fixed; what follows may vary, but it is the same under both keys.
  EXPECT_EQ(music.rfind("0#", 0), 0u) << music;
  EXPECT_EQ(PlayerPrefs::GetString("GAME_SETTINGSOUND_EFFECTBTN", ""), music);
  // The volume does not drop at once, so the players get 120 frames to reach zero.
  platform::Engine::StepFrames(120);  // the players fade
  EXPECT_EQ(SfxVol(all_), 0.0f);
  EXPECT_EQ(SfxVol(logo_), 0.0f);
  // The middleware was not started: its stored switches are untouched.
  EXPECT_FALSE(PlayerPrefs::HasKey("AUDIO_MUSIC"));
  EXPECT_FALSE(PlayerPrefs::HasKey("AUDIO_SOUND"));

  // From here on the same click must also reach the audio manager, where full volume is 100 and
  // not 1.
  AudioInitSettings::Initialized = true;
  ASSERT_TRUE(bar->audioBtn->FireClick());
  EXPECT_TRUE(bar->curIsPlay);
  EXPECT_TRUE(AudioManager::MusicEnabled() && AudioManager::SoundEnabled());
  EXPECT_EQ(AudioManager::MusicVolume(), 100.0f);
  // The second argument is the switch; false turns the music off in the audio manager as well.
  bar->SetMusic(false, false);
  EXPECT_FALSE(AudioManager::MusicEnabled());
}

TEST_F(LoginButtonsTest, StoredTextsAreReadDefensively) {
  LoginButtonsWrap* bar = ShowBar();
  ASSERT_NE(bar, nullptr);
  struct Case {
    const char* stored;
    bool open;
    int slider;
  };
  // The number before the "#" is used, and only 1 counts as open: "2#x" is closed with the value
  // 2. Text without a number in front, including " 1" with its space, gives the defaults of open
  // and 10. A value of 15 is read as it stands and not cut to the maximum.
  const Case cases[] = {{"", true, 10},     {"1#99", true, 1},  {"0", false, 0},
                        {"2#x", false, 2},  {"abc#1", true, 10}, {" 1", true, 10},
                        {"15#7", false, 15}, {"#5", true, 10}};
  for (const Case& c : cases) {
    PlayerPrefs::SetString("GAME_SETTINGMUSICBTN", c.stored);
    PlayerPrefs::SetString("GAME_SETTINGMUSICSLIDER", c.stored);
    EXPECT_EQ(bar->GetSettingIsOpen("MUSIC"), c.open) << c.stored;
    EXPECT_EQ(bar->GetSettingValue("MUSIC", "SLIDER"), c.slider) << c.stored;
  }
  // A slider above its maximum never gives a volume above 1.
  PlayerPrefs::SetString("GAME_SETTINGMUSICSLIDER", "15");
  // 15 of 10 would be a volume of 1.5, which is capped at 1. The "5#x" stored next is read as 5 of
  // 10, so 0.5.
  bar->SetMusic(false, true);
  EXPECT_EQ(MusicVol(all_), 1.0f);
  PlayerPrefs::SetString("GAME_SETTINGMUSICSLIDER", "5#x");
  bar->SetMusic(false, true);
  EXPECT_EQ(MusicVol(all_), 0.5f);
  EXPECT_EQ(LoginButtonsWrap::GetDefaultValue("BTN"), 1);
  // A kind of setting that is not known has the default 0.
  EXPECT_EQ(LoginButtonsWrap::GetDefaultValue("other"), 0);
  EXPECT_EQ(LoginButtonsWrap::GetSliderMaxValue("SOUND_EFFECT"), 10);
  // Names without a slider range of their own have the maximum 1, so dividing by it stays valid.
  EXPECT_EQ(LoginButtonsWrap::GetSliderMaxValue("VOICE"), 1);
}

TEST_F(LoginButtonsTest, ButtonsAreLaidOutRightToLeftByTheirTitles) {
  LoginButtonsWrap* bar = ShowBar(23);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->audioBtn->title(), "Son");
  EXPECT_EQ(bar->serverBtn->title(), "Aide");
  struct Case {
    float prevTitle, curTitle, expectedX;
  };
  // previous button: x 1200, width 60; current width 60; padding 10.
  const Case cases[] = {
      {20, 20, 1200 - 60 - 10},               // narrow titles: one button width and a padding
      {100, 20, 1180 - 60 - 10},              // previous title wider than its button
      {20, 100, 1200 - 30 - 50 - 10},         // wide own title: its right edge a padding away
  };
  for (const Case& c : cases) {
    // The first button is the fixed point of the layout, so it is put back for each case. The
    // title sizes are set by hand so that the result does not depend on measured text.
    bar->audioBtn->SetXY(1200, 0);
    bar->audioBtn->titleField()->SetSize(c.prevTitle, 20);
    bar->serverBtn->titleField()->SetSize(c.curTitle, 20);
    bar->LayoutBtn({bar->audioBtn, bar->serverBtn});
    EXPECT_EQ(bar->serverBtn->x(), c.expectedX) << c.prevTitle << " " << c.curTitle;
  }
}

TEST_F(LoginButtonsTest, RepairOnlyOnPhonesAndCloseReleasesThePackage) {
  // Set before the bar is shown, since that is when the repair button's visibility is decided.
  platform::App::SetPlatform(platform::RuntimePlatform::LinuxPlayer);
  LoginButtonsWrap* bar = ShowBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->fixBtn->visible());
  LoginButtonsWrap::ShowServerBtn(false);
  EXPECT_FALSE(bar->serverBtn->visible());

  // Something added later is put under the bar again at the next UI update.
  platform::GRoot::inst().AddChild(std::make_shared<platform::GComponent>());
  platform::Engine::Step(1.0f / 60);
  const auto& kids = platform::GRoot::inst().children();
  EXPECT_EQ(kids.back().get(), bar);

  // TearDown closes the bar once more after this, so Close must also cope with there being none.
  LoginButtonsWrap::Close();
  EXPECT_EQ(LoginButtonsWrap::Instance(), nullptr);
  EXPECT_EQ(platform::UIPackage::GetByName("ruchanganniu"), nullptr);
}

}  // namespace
