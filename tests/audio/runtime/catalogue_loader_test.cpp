// The bank catalogue, the authored-asset JSON format and the loader in the built-in and bundle
// modes: registries, language names, references through the identity cache, cycles, bad assets.
#include "audio/model/sound_bank.h"
#include "audio/runtime/bank_manager.h"
#include "platform/assets/asset_bundle_stream.h"
#include "tests/support/resource_manager_fixture.h"

#include "../audio_test_support.h"

namespace {

using namespace Sonivo;
using audio_test::TestEvent;
using Tools::AudioTriggerSource;

// An authored event kind for these tests: plays nothing, counts Init and plays.
class JsonEvent : public TestEvent {
 public:
  // Registration passes only the type and its name, so the event must be constructible without
  // arguments. Its fields are read from the document afterwards.
  JsonEvent() : TestEvent("") {}
  float Loudness = 0;

 protected:
  // Reads the common event fields first, then its own. Loudness must lie within 0 to 10, so the 2
  // used in one test is accepted and the 11 in another is rejected.
  void ReadAudioFields(AssetFields& f) override {
    AudioEvent::ReadAudioFields(f);
    f.Read("Loudness", Loudness, 0, 10);
  }
};

// Runs the loader against real asset documents, either mounted as built-in resources or written as
// bundles that the resource manager opens. The audio state and the engine are reset on both sides
// of each test, because they are static and would carry banks, events and settings over. Loads
// complete while PumpUntil runs, so tests wait on a condition rather than on a fixed number of
// frames.
class LoaderTest : public manager_test::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    platform::Engine::Reset();
    AudioManager::ResetForTests();
    // Set explicitly, so the log lines matched below do not depend on a level left by another
    // test.
    Tools::SvEngineHelper::DebugLogLevel = Tools::Severity::Notification;
    RegisterAudioAssetTypes();
    platform::DataObjectTypes::Register<JsonEvent>("JsonEvent");
  }
  void TearDown() override {
    AudioManager::ResetForTests();
    // The type registry is static too, so the test-only kind is taken out again.
    platform::DataObjectTypes::Unregister("JsonEvent");
    ManagerTest::TearDown();
    platform::Engine::Reset();
  }
  // Wraps the fields in the document shape the loader reads: a "type" that picks the registered
  // kind and a "fields" object with its values.
  static nlohmann::json Doc(const char* type, nlohmann::json fields) {
    return {{"type", type}, {"fields", std::move(fields)}};
  }
  // A failed ASSERT here returns from this helper only, and the calling test goes on.
  void MountBuiltIn(const platform::AssetBundleWriter& w) {
    ASSERT_TRUE(platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(
        std::make_shared<const std::vector<std::uint8_t>>(w.Build()))));
  }
  platform::LogCapture log_;
};

TEST_F(LoaderTest, CatalogueFormat) {
  AudioManager::ReadSoundBankConfig(
      "Bank_UI,Click,Audio/Events/SFX$Click,SoundClip AudioEvent\n"
      "Bank_UI,Hover,Audio/Events/SFX$Hover,MusicAudioEvent,extra\n"
      "Bank_UI,Click,Audio/Events/SFX$Click,AudioEvent\n"         // same url: silent
      "Bank_UI,Click,Audio/Other$Click,AudioEvent\n"              // another url: warns, keeps the first
      "Bank_UI,Speed,Audio/Controllers/Speed,AudioParameter\n"
      "Bank_UI,Speed,Audio/Controllers/Fast,AudioParameter\n"
      "\n"
      "Bank_VO,Vo_Hi,Audio/Voice$Vo_Hi,AudioEvent\r\n"             // CR stays in the last field
      "Bank_VO,short,only three\n");
  // Click, Hover and Vo_Hi. The type field need not equal "AudioEvent": "SoundClip AudioEvent",
  // "MusicAudioEvent" and the text with a trailing CR all count as events, and a fifth field does
  // no harm.
  EXPECT_EQ(AudioManager::audioEventDic.size(), 3u);
  EXPECT_EQ(AudioManager::audioEventDic["Click"], "Audio/Events/SFX$Click");
  EXPECT_EQ(AudioManager::audioControllerDic["Speed"], "Audio/Controllers/Speed");
  // The stored path is left as written. Only the lookup turns its last slash into "$", which
  // separates the container from the asset name.
  EXPECT_EQ(AudioManager::GetAudioControllerPath("Speed"), "Audio/Controllers$Speed");
  // The per-bank list keeps repeated records, unlike the two dictionaries: three for Click, one
  // for Hover and two for Speed make 6. Index 4 is therefore the first Speed record, a controller
  // and not an event.
  EXPECT_EQ(AudioManager::soundbankDic["Bank_UI"].size(), 6u);
  EXPECT_TRUE(AudioManager::soundbankDic["Bank_UI"][4].IsEvt == false);
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning,
                            "check repeat SoundBankName:Bank_UI,key:Click\nexist:Audio/Events/SFX$Click\nnew:Audio/Other$Click"));
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning,
                            "check repeat SoundBankName:Bank_UI, key:Speed\nexist:Audio/Controllers/Speed\nnew:Audio/Controllers/Fast"));
  // One for Click and one for Speed. The repeat of Click with the same url adds none.
  EXPECT_EQ(log_.Count(platform::LogType::Warning, "check repeat"), 2u);
  const auto errors = log_.Messages(platform::LogType::Error);
  ASSERT_EQ(errors.size(), 2u);  // the inner empty line and the short record, not the final empty text
  EXPECT_EQ(errors[0], "SoundBankConfig error line:");
  EXPECT_EQ(errors[1], "SoundBankConfig error line:Bank_VO,short,only three");
  // The totals count distinct names, so the repeats of Click and Speed are not in them.
  EXPECT_TRUE(log_.Contains(platform::LogType::Log, "Init SoundBankConfig Finish,audioEvent:3,audioController:1"));
  // nullopt stands for a config that could not be read, and is reported as a failed load instead
  // of being parsed.
  AudioManager::ReadSoundBankConfig(std::nullopt);
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "SoundBankConfig load failed!"));
  // An unknown event is only a plain log line and an empty optional, while an unknown bank below
  // is an error and a null pointer.
  EXPECT_EQ(AudioManager::GetAudioEventPath("Nope"), std::nullopt);
  EXPECT_TRUE(log_.Contains(platform::LogType::Log, "evtName:Nope,no such AudioEvent,check SoundBankConfig!"));
  EXPECT_EQ(AudioManager::GetALLSoundBankConfig("Nope"), nullptr);
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "bankName:Nope,no such SoundBankConfig!"));
}

TEST_F(LoaderTest, BankNamesShortPathAndLanguageVariants) {
  // Backslashes become slashes and everything up to and including "Resources" is dropped. A path
  // without that folder comes back unchanged.
  EXPECT_EQ(SvAssetLoader::ShortPath("C:\\Game\\Resources\\Audio\\SoundBanks"), "Audio/SoundBanks");
  EXPECT_EQ(SvAssetLoader::ShortPath("no/such"), "no/such");
  auto settings = std::make_shared<AudioInitSettings>();
  AudioInitSettings::SetInstance(settings);
  struct Case { bool multi; const char* lang; bool bundle; const char* in; const char* out; bool isLang; };
  // A language prefix needs multi-language mode, a non-empty language and a voice-like name such
  // as Voice_ or Commander_. It is joined with "/" in bundle mode and "$" in built-in mode. LT_
  // names get the ListeningTest prefix in built-in mode only, and do not count as language banks.
  const Case cases[] = {
      {true, "English", true, "Voice_Hero", "English/Voice_Hero", true},
      {true, "English", false, "Voice_Hero", "English$Voice_Hero", true},
      {true, "English", false, "Commander_A", "English$Commander_A", true},
      {false, "English", true, "Voice_Hero", "Voice_Hero", false},
      {true, "", true, "Voice_Hero", "Voice_Hero", false},
      {true, "English", false, "LT_Test", "ListeningTest$LT_Test", false},
      {true, "English", true, "LT_Test", "LT_Test", false},
      {true, "English", false, "Bank_UI", "Bank_UI", false},
  };
  for (const auto& c : cases) {
    // The active instance is this same shared object, so changing it here takes effect without
    // setting it again.
    settings->MultiLanguages = c.multi;
    AudioManager::SetVoiceLanguage(c.lang);
    Core::ResourceManager::IsUseAssetBundle = c.bundle;
    // Starts as the opposite of the expected answer, so the call must write the flag in both
    // outcomes to pass.
    bool isLang = !c.isLang;
    EXPECT_EQ(SvAssetLoader::HandlBankName(c.in, isLang), c.out) << c.in;
    EXPECT_EQ(isLang, c.isLang) << c.in;
  }
}

TEST_F(LoaderTest, BuiltInBankLoadsInitialisesOnceSharesEntriesAndPlaysPendingRequests) {
  platform::AssetBundleWriter w;
  w.AddJson(platform::AssetKind::Data, "Audio/Events/Boom", Doc("JsonEvent", {{"name", "Boom"}, {"Loudness", 2}}));
  // "Wobble" is not a field of the kind. It costs a warning, and the controller still loads with
  // MaxValue 10.
  w.AddJson(platform::AssetKind::Data, "Audio/Controllers/Speed", Doc("AudioParameter", {{"MaxValue", 10}, {"Wobble", 1}}));
  // The null entry stands for a lost reference. It is counted among the events but cannot succeed,
  // which gives the "AudioEventsCount:2,successCount:1" line checked below.
  w.AddJson(platform::AssetKind::Data, "Audio/SoundBanks/Bank_A",
            Doc("SoundBank", {{"AudioEvents", {"Audio/Events/Boom", nullptr}}, {"AudioControllers", {"Audio/Controllers/Speed"}}}));
  w.AddJson(platform::AssetKind::Data, "Audio/SoundBanks/Bank_B", Doc("SoundBank", {{"AudioEvents", {"Audio/Events/Boom"}}}));
  MountBuiltIn(w);
  auto* hero = platform::SceneObject::Create("Hero");
  // Records a play request before any bank has loaded. It is replayed once Boom is registered, and
  // the event then no longer counts as loading.
  SvAssetLoader::AddLoadingEvent("Boom", hero);
  int done = 0;
  AudioManager::LoadBank("Bank_A", Core::CallBack<>::Lambda([&] { ++done; }), nullptr, AudioTriggerSource::Code);
  AudioManager::LoadBank("Bank_B", Core::CallBack<>::Lambda([&] { ++done; }), nullptr, AudioTriggerSource::Code);
  ASSERT_TRUE(PumpUntil([&] { return done == 2; }));
  auto boom = std::dynamic_pointer_cast<JsonEvent>(SvAssetLoader::GetAudioEvent("Boom"));
  ASSERT_TRUE(boom);
  EXPECT_EQ(boom->Loudness, 2);
  EXPECT_EQ(boom->inits, 1);  // one object through both banks, initialised once
  // Both banks name the same path, and the identity cache hands them the same object instead of a
  // second copy.
  EXPECT_EQ(BankManager::GetSoundBank("Bank_B")->AudioEvents[0], boom);
  ASSERT_EQ(boom->calls.size(), 1u);
  EXPECT_EQ(boom->calls[0], "Play Hero 0.000000");  // the request made while loading, fade 0
  EXPECT_FALSE(SvAssetLoader::IsLoadingEvent("Boom"));
  ASSERT_TRUE(SvAssetLoader::GetAudioParameter("Speed"));
  EXPECT_EQ(SvAssetLoader::GetAudioParameter("Speed")->MaxValue, 10);
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning, "AudioParameter 'Audio/Controllers/Speed': unknown field 'Wobble' ignored"));
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "AudioEvent of SoundBank Bank_A is missing!"));
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "LoadBank Error:Bank_A,AudioEventsCount:2,successCount:1"));
  EXPECT_EQ(BankManager::LoadedBankList, (std::vector<std::string>{"Bank_A", "Bank_B"}));

  // Unloading Bank_A withdraws Boom even though Bank_B is still loaded and lists it: registration
  // by name is not counted per bank.
  AudioManager::UnloadBank("Bank_A", nullptr, AudioTriggerSource::Code);
  EXPECT_EQ(SvAssetLoader::GetAudioEvent("Boom"), nullptr);
  EXPECT_EQ(SvAssetLoader::GetAudioParameter("Speed"), nullptr);
  // The local pointer keeps the event alive, so its call list can still be read after the unload.
  EXPECT_EQ(boom->calls.back(), "Dispose");
}

TEST_F(LoaderTest, BadAssetsAreRejectedWithOneLineAndCyclesAreReported) {
  platform::AssetBundleWriter w;
  // Four different faults: text where a boolean is needed, an event whose value is out of range, a
  // bank that lists itself, and an event placed where a controller belongs.
  w.AddJson(platform::AssetKind::Data, "Audio/SoundBanks/Typo", Doc("SoundBank", {{"UseLoadCounter", "yes"}}));
  w.AddJson(platform::AssetKind::Data, "Audio/SoundBanks/Range",
            Doc("SoundBank", {{"AudioEvents", {"Audio/Events/Loud"}}}));
  w.AddJson(platform::AssetKind::Data, "Audio/Events/Loud", Doc("JsonEvent", {{"Loudness", 11}}));
  w.AddJson(platform::AssetKind::Data, "Audio/SoundBanks/Loop", Doc("SoundBank", {{"AudioEvents", {"Audio/SoundBanks/Loop"}}}));
  w.AddJson(platform::AssetKind::Data, "Audio/SoundBanks/Kind", Doc("SoundBank", {{"AudioControllers", {"Audio/Events/Ok"}}}));
  w.AddJson(platform::AssetKind::Data, "Audio/Events/Ok", Doc("JsonEvent", nlohmann::json::object()));
  MountBuiltIn(w);
  std::map<std::string, BankLoadStatus> got;
  for (const char* bank : {"Typo", "Range", "Loop", "Kind"})
    SvAssetLoader::LoadBank(bank, SvAssetLoader::BankCallback::Lambda(
                                      [&got, bank](std::shared_ptr<SoundBank> b, BankLoadStatus s) {
                                        // A null bank is noted as NotFound whatever status came
                                        // with it, so the map shows whether an object arrived at
                                        // all.
                                        got[bank] = b ? s : BankLoadStatus::NotFound;
                                      }));
  // The map gains one key per bank, so size 4 means that each callback has run, in whatever order.
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 4; }));
  EXPECT_EQ(got["Typo"], BankLoadStatus::NotFound);
  EXPECT_EQ(got["Loop"], BankLoadStatus::NotFound);
  // A reference to the wrong kind rejects the whole bank, unlike the event below that fails on its
  // own values.
  EXPECT_EQ(got["Kind"], BankLoadStatus::NotFound);
  // A bad entry is "missing"; the bank itself loads.
  EXPECT_EQ(got["Range"], BankLoadStatus::Loaded);
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "field 'UseLoadCounter' must be true or false"));
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "field 'Loudness' is out of range"));
  EXPECT_TRUE(log_.Contains(platform::LogType::Error,
                            "closes a reference cycle: Audio/SoundBanks/Loop -> Audio/SoundBanks/Loop"));
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "is a JsonEvent, not the kind asked"));
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "AudioEvent of SoundBank Range is missing!"));
}

TEST_F(LoaderTest, LoadEvtLookupOrderAndMisses) {
  Core::ResourceManager::IsUseAssetBundle = true;
  AudioManager::LT_LangKey = "LT_Bank";
  AudioManager::SetVoiceLanguage("English");
  // Drops what the setup lines may have logged, so the counts below belong to LoadEvt alone.
  log_.Clear();
  SvAssetLoader::LoadEvt("Vo_Hi", true, {});
  const auto lines = log_.Messages(platform::LogType::Log);
  // One line per name tried, in this order: the bare name, then the name under LT_LangKey, under
  // the voice language, and under "LT_" plus that language.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "evtName:Vo_Hi,no such AudioEvent,check SoundBankConfig!");
  EXPECT_EQ(lines[1], "evtName:LT_Bank/Vo_Hi,no such AudioEvent,check SoundBankConfig!");
  EXPECT_EQ(lines[2], "evtName:English/Vo_Hi,no such AudioEvent,check SoundBankConfig!");
  EXPECT_EQ(lines[3], "evtName:LT_English/Vo_Hi,no such AudioEvent,check SoundBankConfig!");
  // The whole list is compared, so the four misses end in a single error, which gives the name as
  // it was asked for.
  EXPECT_EQ(log_.Messages(platform::LogType::Error),
            std::vector<std::string>{"evtName:Vo_Hi,no such AudioEvent,check SoundBankConfig!"});
  Core::ResourceManager::IsUseAssetBundle = false;
  log_.Clear();
  SvAssetLoader::LoadEvt("Vo_Hi", true, {});  // built-in mode: nothing at all
  EXPECT_TRUE(log_.Entries().empty());
}

TEST_F(LoaderTest, BundleModeLoadsOnFirstPlayAndInitialisesOnceForTwoEarlyPlays) {
  platform::AssetBundleWriter w;
  w.AddJson(platform::AssetKind::Data, "Boom", Doc("JsonEvent", nlohmann::json::object()));
  // The file name is the lower-cased part of the catalogue path before "$", and the asset inside
  // carries the part after it. "Audio/Events/SFX$Boom" is thus Boom in audio/events/sfx.bytes.
  WriteBundle("audio/events/sfx.bytes", w);
  platform::AssetBundleWriter c;
  c.AddJson(platform::AssetKind::Data, "Speed", Doc("AudioParameter", {{"DefaultValue", 7}}));
  // The controller's path has no "$" in the catalogue. Its last slash acts as the separator, so
  // Speed sits in audio/controllers.bytes.
  WriteBundle("audio/controllers.bytes", c);
  Core::ResourceManager::Initialize(true);
  // Made by hand, because this test does not run the audio start-up.
  platform::SceneObject::Create("Global Audio Emitter")->AddComponent<GlobalAudioEmitter>();
  AudioManager::ReadSoundBankConfig("Bank_UI,Boom,Audio/Events/SFX$Boom,SoundClip AudioEvent\n"
                                    "Bank_UI,Speed,Audio/Controllers/Speed,AudioParameter\n");
  auto* hero = platform::SceneObject::Create("Hero");
  // Nothing can sound yet, so the name returned is empty. The request is kept, as is the second
  // one, and both are played on arrival.
  EXPECT_EQ(AudioManager::PlaySound("Boom", hero, 0, {}, AudioTriggerSource::EffectSound), "");
  EXPECT_EQ(AudioManager::PlaySound("Boom", hero, 0, {}, AudioTriggerSource::EffectSound), "");
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning, "SFX_Play\tName: Boom\tTrigger: EffectSound\tGameObject: Hero\tMessage: SFX is Loading"));
  ASSERT_TRUE(PumpUntil([&] {
    auto e = std::dynamic_pointer_cast<JsonEvent>(SvAssetLoader::GetAudioEvent("Boom"));
    // Waits for both replays and for Speed too, although no call here asks for the controller by
    // name.
    return e && e->calls.size() == 2 && SvAssetLoader::GetAudioParameter("Speed");
  }));
  auto boom = std::dynamic_pointer_cast<JsonEvent>(SvAssetLoader::GetAudioEvent("Boom"));
  EXPECT_EQ(boom->inits, 1);
  EXPECT_EQ(boom->calls[0], "Play Hero 0.000000");  // every waiting request replays
  EXPECT_FALSE(SvAssetLoader::IsLoadingEvent("Boom"));
  EXPECT_EQ(SvAssetLoader::GetAudioParameter("Speed")->DefaultValue, 7);

  // The bank is an empty bookkeeping object: load, unload (nothing changes), load counts up.
  AudioManager::LoadBank("Bank_UI", {}, nullptr, AudioTriggerSource::Code);
  AudioManager::UnloadBank("Bank_UI", nullptr, AudioTriggerSource::Code);
  EXPECT_EQ(BankManager::Entry("Bank_UI")->LoadStatus, BankLoadStatus::Loaded);
  AudioManager::LoadBank("Bank_UI", {}, nullptr, AudioTriggerSource::Code);
  // The first load counted 1 and the unload took nothing off, so this load makes it 2.
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning, "Message: Load counter: 2"));
}

}  // namespace
