// The middleware's log record: its text, the level filter, the engine log switch; and the
// small engine helpers (GetOrCreateAsset, CompareTo).
#include "audio/model/sv_engine_helper.h"

#include "../audio_test_support.h"

namespace {

using namespace Sonivo::Tools;
using audio_test::AudioTest;
using audio_test::TestEvent;

// Each test drives static engine helpers and then reads what reached log_, the log captured by the
// audio fixture. Records pass two gates on the way: the level held in the static DebugLogLevel and
// the engine's own log switch. The first test fixes the text and log type of a record, the second
// closes the gates in turn, and the last covers asset creation and name comparison. Level and
// switch are shared state, so a test that changes them must set them itself.
class LogRecordTest : public AudioTest {};

TEST_F(LogRecordTest, RecordTextAndGlobalEmitterForAMissingObject) {
  auto* obj = platform::SceneObject::Create("Hero");
  SvEngineHelper::DebugToProfiler(Severity::Warning, AudioObjectType::SFX, AudioAction::Play,
                                  AudioTriggerSource::ButtonSound, "UI_Click", obj, "SFX is Loading");
  SvEngineHelper::DebugToProfiler(Severity::Error, AudioObjectType::SoundBank, AudioAction::Unload,
                                  AudioTriggerSource::Code, "Bank", nullptr, "");
  auto keep = platform::SharedOf(obj);  // a caller still holding it while the engine destroys it
  // The shared pointer above keeps the memory alive, so the next call passes a destroyed object
  // and not a dangling pointer. Such an object is reported like null.
  platform::Engine::DestroyImmediate(obj);
  SvEngineHelper::DebugToProfiler(Severity::Notification, AudioObjectType::Switch, AudioAction::SetValue,
                                  AudioTriggerSource::SetSwitch, "G / A", obj, "x");
  const auto& entries = log_.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].type, platform::LogType::Warning);
  EXPECT_EQ(entries[0].message,
            "AudioWarning: SFX_Play\tName: UI_Click\tTrigger: ButtonSound\tGameObject: Hero\tMessage: SFX is Loading");
  EXPECT_EQ(entries[1].type, platform::LogType::Error);
  EXPECT_EQ(entries[1].message,
            "AudioError: SoundBank_Unload\tName: Bank\tTrigger: Code\tGameObject: Global Audio Emitter\tMessage: ");
  EXPECT_EQ(entries[2].type, platform::LogType::Log);
  EXPECT_NE(entries[2].message.find("GameObject: Global Audio Emitter"), std::string::npos);  // destroyed
}

TEST_F(LogRecordTest, LevelFilterNoneAndDisabledEngineLog) {
  struct Case { Severity level; int written; };  // of one record per severity (None included)
  // A level lets through its own severity and the graver ones: Warning passes Warning and Error,
  // hence 2. A record of severity None is not written even at Notification, which gives 3 of 4.
  for (const Case c : {Case{Severity::Notification, 3}, Case{Severity::Warning, 2}, Case{Severity::Error, 1},
                       Case{Severity::None, 0}}) {
    log_.Clear();
    SvEngineHelper::DebugLogLevel = c.level;
    for (Severity s : {Severity::Notification, Severity::Warning, Severity::Error, Severity::None})
      SvEngineHelper::DebugToProfiler(s, AudioObjectType::SFX, AudioAction::Play, AudioTriggerSource::Code, "n",
                                      nullptr, "");
    EXPECT_EQ(log_.Entries().size(), static_cast<std::size_t>(c.written)) << static_cast<int>(c.level);
  }
  log_.Clear();
  // With the level fully open, an empty log can only come from the engine switch.
  SvEngineHelper::DebugLogLevel = Severity::Notification;
  platform::EngineLog::SetLogEnabled(false);
  SvEngineHelper::DebugToProfiler(Severity::Error, AudioObjectType::SFX, AudioAction::Play, AudioTriggerSource::Code,
                                  "n", nullptr, "");
  // The switch goes back on before the check, or later records would be dropped as well.
  platform::EngineLog::SetLogEnabled(true);
  EXPECT_TRUE(log_.Entries().empty());
}

TEST_F(LogRecordTest, EmptyAssetWarningAndCaseInsensitiveCompare) {
  // The caller gets a usable object, not null, and the warning names the requested type, not the
  // path.
  auto settings = SvEngineHelper::GetOrCreateAsset<AudioInitSettings>("ignored/path.asset");
  ASSERT_TRUE(settings);
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning,
                            "AudioInitSettings config not found, creating an empty one instead"));

  auto a = std::make_shared<TestEvent>("Alpha");
  auto b = std::make_shared<TestEvent>("aLPHA");
  auto c = std::make_shared<TestEvent>("beta");
  // Names are compared without regard to case. Zero is also the answer for null, a foreign type or
  // a destroyed object, so it does not prove equal names.
  EXPECT_EQ(a->CompareTo(b), 0);
  EXPECT_LT(a->CompareTo(c), 0);
  EXPECT_GT(c->CompareTo(a), 0);
  EXPECT_EQ(a->CompareTo(nullptr), 0);
  auto text = std::make_shared<platform::TextAsset>("Alpha", std::vector<std::uint8_t>{});
  EXPECT_EQ(a->CompareTo(text), 0);  // not an audio object
  c->Destroy();
  EXPECT_EQ(a->CompareTo(c), 0);
  EXPECT_EQ(a->ToString(), "Alpha (Sonivo.TestEvent)");
}

}  // namespace
