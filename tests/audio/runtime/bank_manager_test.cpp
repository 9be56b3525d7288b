// The bank manager's table: loading, joined loads, counters, not-found banks, filtered unloads,
// voice-language refresh and the bank's wait list.
#include "audio/runtime/bank_manager.h"
#include "platform/assets/asset_bundle_stream.h"
#include "platform/assets/asset_bundle_writer.h"
#include "platform/assets/assets_resources.h"
#include "resources/manager/resource_manager.h"

#include "../audio_test_support.h"

namespace {

using audio_test::AudioTest;
using namespace Sonivo;
using Tools::AudioTriggerSource;

// Each test gets a small asset bundle built in memory, drives banks through AudioManager, and
// reads the outcome from the BankManager entries and the captured log. A first load finishes only
// as frames are stepped, so tests call Load, step the engine and then check, while an unload shows
// its effect at once. Every bank in the bundle refers to the same controller, whose presence tells
// whether a bank's contents are registered.
class BankManagerTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    // Done before anything loads, because the documents below name their kind only by a string
    // such as "SoundBank".
    RegisterAudioAssetTypes();
    platform::AssetBundleWriter w;
    auto bank = [&](const char* name, bool counting) {
      w.AddJson(platform::AssetKind::Data, std::string("Audio/SoundBanks/") + name,
                {{"type", "SoundBank"},
                 {"fields", {{"UseLoadCounter", counting}, {"AudioControllers", {"Audio/Controllers/Speed"}}}}});
    };
    w.AddJson(platform::AssetKind::Data, "Audio/Controllers/Speed", {{"type", "AudioParameter"}});
    bank("Bank_UI", true);
    bank("Once", false);
    bank("Voice_Hero", true);
    bank("Bank_Voice_X", true);
    // The stream shares ownership of the built bytes, so they outlive the local writer.
    ASSERT_TRUE(platform::Resources::Mount(std::make_unique<platform::MemoryReadStream>(
        std::make_shared<const std::vector<std::uint8_t>>(w.Build()))));
  }
  void TearDown() override {
    platform::Resources::Unmount();
    Core::ResourceManager::Dispose();
    AudioTest::TearDown();
  }
  // The callback may run frames later: it copies the name but keeps only a pointer to calls, so
  // that vector must outlive the pending load. Without calls it does nothing.
  void Load(const std::string& name, std::vector<std::string>* calls = nullptr) {
    AudioManager::LoadBank(name, Core::CallBack<>::Lambda([calls, name] {
                             if (calls) calls->push_back(name);
                           }),
                           nullptr, AudioTriggerSource::Code);
  }
  void Unload(const std::string& name) { AudioManager::UnloadBank(name, nullptr, AudioTriggerSource::Code); }
  // The entry is dereferenced unchecked, so the bank must already be in the table.
  static int Count(const char* name) { return BankManager::Entry(name)->LoadCount; }
  std::vector<std::string> Messages(const char* bank) {
    std::vector<std::string> out;
    for (const auto& e : log_.Entries()) {
      // The tab closes the name, so "Bank_UI" does not match a longer name that starts the same
      // way.
      const auto at = e.message.find(std::string("Name: ") + bank + "\t");
      const auto msg = e.message.find("Message: ");
      // "Message: " is 9 characters long, so the text after it is kept. A record with an empty
      // message adds an empty string, while one without the label is skipped.
      if (at != std::string::npos && msg != std::string::npos) out.push_back(e.message.substr(msg + 9));
    }
    return out;
  }
};

TEST_F(BankManagerTest, ASecondLoadWhileLoadingJoinsAndItsCallbackRunsOnArrival) {
  std::vector<std::string> calls;
  Load("Bank_UI", &calls);
  Load("Bank_UI", &calls);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning, "Message: Bank already loading"));
  platform::Engine::StepFrames(3);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(Count("Bank_UI"), 2);  // the joined load counts
}

TEST_F(BankManagerTest, CountersLoadLoadUnloadUnloadUnload) {
  Load("Bank_UI");
  platform::Engine::StepFrames(3);
  EXPECT_EQ(Count("Bank_UI"), 1);
  // The bank is already loaded, so this only raises the counter and needs no frame.
  Load("Bank_UI");
  EXPECT_EQ(Count("Bank_UI"), 2);
  Unload("Bank_UI");
  EXPECT_EQ(Count("Bank_UI"), 1);
  // One load is still counted, so the controller stays registered. The next unload reaches zero
  // and withdraws it.
  EXPECT_TRUE(SvAssetLoader::GetAudioParameter("Speed"));
  Unload("Bank_UI");
  EXPECT_EQ(BankManager::Entry("Bank_UI")->LoadStatus, BankLoadStatus::NotLoaded);
  EXPECT_FALSE(SvAssetLoader::GetAudioParameter("Speed"));
  Unload("Bank_UI");
  // One message per call, in order: the first load and the unload that really unloads log an empty
  // text, the calls between them log the counter, and the last finds nothing loaded.
  EXPECT_EQ(Messages("Bank_UI"), (std::vector<std::string>{"", "Load counter: 2", "Remaining counter: 1", "",
                                                            "Bank already unloaded"}));
  EXPECT_TRUE(BankManager::LoadedBankList.empty());
}

TEST_F(BankManagerTest, WithoutCounterASecondLoadStillCallsBackAndOneUnloadUnloads) {
  std::vector<std::string> calls;
  Load("Once", &calls);
  platform::Engine::StepFrames(3);
  Load("Once", &calls);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_TRUE(log_.Contains("Message: Bank already loaded"));
  // The bank was loaded twice, but with UseLoadCounter false one unload is enough.
  Unload("Once");
  EXPECT_EQ(BankManager::Entry("Once")->LoadStatus, BankLoadStatus::NotLoaded);
}

TEST_F(BankManagerTest, NotFoundIsRememberedAndNoCallbackRuns) {
  std::vector<std::string> calls;
  Load("Missing", &calls);
  platform::Engine::StepFrames(3);
  Load("Missing", &calls);
  Unload("Missing");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(BankManager::Entry("Missing")->LoadStatus, BankLoadStatus::NotFound);
  // Both loads and the unload report the error once each. The last two do so without another
  // frame, from the remembered status.
  EXPECT_EQ(log_.Count(platform::LogType::Error, "Message: Bank not found"), 3u);
}

TEST_F(BankManagerTest, UnloadBanksMatchesAnywhereInTheName) {
  Load("Voice_Hero");
  Load("Bank_Voice_X");
  Load("Bank_UI");
  platform::Engine::StepFrames(3);
  // The text is found at position 0 in Voice_Hero and at position 5 in Bank_Voice_X, but nowhere
  // in Bank_UI.
  AudioManager::UnloadBanks("Voice_");
  EXPECT_EQ(BankManager::Entry("Voice_Hero")->LoadStatus, BankLoadStatus::NotLoaded);
  EXPECT_EQ(BankManager::Entry("Bank_Voice_X")->LoadStatus, BankLoadStatus::NotLoaded);
  EXPECT_EQ(BankManager::Entry("Bank_UI")->LoadStatus, BankLoadStatus::Loaded);
}

TEST_F(BankManagerTest, RefreshVoiceBanksReloadsTheLanguageVariant) {
  AudioManager::SetVoiceLanguage("English");
  auto settings = std::make_shared<AudioInitSettings>();
  settings->MultiLanguages = true;
  AudioInitSettings::SetInstance(settings);
  Load("Voice_Hero");  // English$Voice_Hero does not exist: not found
  platform::Engine::StepFrames(3);
  // The entry is kept under the plain name, although the language variant was the one looked up.
  EXPECT_EQ(BankManager::Entry("Voice_Hero")->LoadStatus, BankLoadStatus::NotFound);
  log_.Clear();
  BankManager::RefreshVoiceBanks("English");  // the same language: nothing at all
  EXPECT_TRUE(log_.Entries().empty());
  BankManager::RefreshVoiceBanks("French");
  EXPECT_EQ(AudioManager::VoiceLanguage(), "French");
  EXPECT_TRUE(log_.Contains("Language_SetValue\tName: French"));
}

TEST_F(BankManagerTest, WaitListCompletesOnceEveryCatalogueRecordArrived) {
  AudioManager::ReadSoundBankConfig("Bank_X,A,Audio/E$A,AudioEvent\nBank_X,B,Audio/E$B,AudioEvent\n");
  // Built after the catalogue is read, since the wait list is already filled from the two Bank_X
  // records on construction.
  auto bank = std::make_shared<SoundBank>("Bank_X");
  EXPECT_EQ(bank->WaitListSize(), 2u);
  bank->RegisterEvent(Register("A"));
  bank->RegisterEvent(Register("A"));  // same name: no change
  EXPECT_EQ(bank->AudioEvents.size(), 1u);
  EXPECT_FALSE(log_.Contains("all event load complet"));
  bank->RegisterEvent(Register("B"));
  EXPECT_EQ(log_.Count(platform::LogType::Log, "SoundBank:Bank_X all event load complet"), 1u);
  // This event is not in the catalogue, yet the bank still takes it.
  bank->RegisterEvent(Register("c"));
  bank->Sort();
  EXPECT_EQ(bank->AudioEvents[2]->name(), "c");
  bank->UnregisterEvent(bank->AudioEvents[0]);
  EXPECT_EQ(bank->AudioEvents[0]->name(), "B");
}

}  // namespace
