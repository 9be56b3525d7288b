// Parameters (values, slewing, mappings with one binding per instance) and switches (records,
// cooldown, global values), on the fixed-step clock through the frame driver.
#include <fmt/format.h>

#include "audio/model/audio_parameter.h"
#include "audio/model/audio_switch.h"
#include "audio/model/parameter_mapping.h"

#include "../audio_test_support.h"

namespace {

using audio_test::AudioTest;
using audio_test::TestClipInstance;
using namespace Sonivo;
using Tools::AudioTriggerSource;

// Drives one parameter and one switch through AudioManager by name, and also through their own
// objects, then checks values, log records and the components made on scene objects. Each scene
// object gets its own instance on first use; a null object stands for the global emitter. Slewing
// and cooldowns advance only as the tests step the engine, so elapsed time is the number of frames
// times their length. Both controllers must be registered before a lookup by name can find them.
class ControllersTest : public AudioTest {
 protected:
  // The base set-up runs first and the global emitter exists before the controllers, so reads for
  // a null object have an instance to use.
  void SetUp() override {
    AudioTest::SetUp();
    MakeGlobalEmitter();
    param_ = std::make_shared<AudioParameter>();
    param_->SetName("Speed");
    param_->Init();
    SvAssetLoader::RegisterController(param_);
    sw_ = std::make_shared<AudioSwitch>();
    sw_->SetName("Surface");
    sw_->SwitchNames = {"Grass", "Stone", "Water"};
    sw_->DefaultSwitch = "Grass";
    sw_->Init();
    SvAssetLoader::RegisterController(sw_);
    hero_ = platform::SceneObject::Create("Hero");
  }
  // The tests rely on this parameter's untouched defaults: a range of 0 to 100 and a start value
  // of 50.
  std::shared_ptr<AudioParameter> param_;
  std::shared_ptr<AudioSwitch> sw_;
  platform::SceneObject* hero_ = nullptr;
};

TEST_F(ControllersTest, ParameterSetRecordsOnceClampsAndIgnoresNaN) {
  // The set record shows the requested 150 and carries the object's name, while the read gives the
  // value clamped to 100.
  AudioManager::SetParameterValue("Speed", 150, hero_, AudioTriggerSource::Code);
  EXPECT_EQ(AudioManager::GetParameterValue("Speed", hero_), 100.0f);
  EXPECT_TRUE(log_.Contains("Parameter_SetValue\tName: Hero\tTrigger: Code\tGameObject: Hero\tMessage: 150.000"));
  EXPECT_TRUE(log_.Contains("Parameter_GetValue\tName: Speed\tTrigger: Code\tGameObject: Hero\tMessage: 100.000"));
  log_.Clear();
  // The repeat is compared with the requested 150, not with the clamped 100; otherwise it would
  // count as a change and be logged again. NaN is dropped without a record.
  AudioManager::SetParameterValue("Speed", 150, hero_, AudioTriggerSource::Code);  // already requested
  AudioManager::SetParameterValue("Speed", NAN, hero_, AudioTriggerSource::Code);
  EXPECT_TRUE(log_.Entries().empty());
  EXPECT_EQ(AudioManager::GetParameterValue("Speed", nullptr), 50.0f);  // the global object's own
  AudioManager::SetParameterValue("Missing", 1, hero_, AudioTriggerSource::Code);
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning, "Parameter not loaded"));
  // The two entry points differ for an unknown name: the per-object call warns, the global call
  // logs an error.
  AudioManager::SetParameterValueGlobal("Missing", 1, AudioTriggerSource::Code);
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "Parameter not found"));
}

TEST_F(ControllersTest, SlewMovesPointFourPerFrameAndEndsExactly) {
  param_->Slew = true;
  AudioManager::SetParameterValue("Speed", 60, hero_, AudioTriggerSource::Code);
  auto* instance = hero_->GetComponent<AudioParameterInstance>();
  // One fixed tick of 0.02 s moves the value by 0.4, a rate of 20 units per second.
  EXPECT_FLOAT_EQ(instance->CurrentValue, 50.4f);  // the first step in the call
  std::vector<float> seen;
  // The cap of 100 samples keeps a slew that never settles from hanging the test.
  while (instance->isSlewing() && seen.size() < 100) {
    platform::Engine::Step(0.02f);
    seen.push_back(instance->CurrentValue);
  }
  EXPECT_EQ(seen.back(), 60.0f);
  // 50.4 + 23 x 0.4 = 59.6; the next step reaches 60 and lands on it (a step never passes it).
  EXPECT_EQ(seen.size(), 24u);
  // The last difference is left out, because the final step lands on the target and may be
  // slightly shorter or longer than 0.4.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_NEAR(seen[i] - seen[i - 1], 0.4f, 1e-3);

  // A fixed step long enough to jump the snap band lands on the target instead of swinging.
  platform::Time::SetFixedDeltaTime(0.5f);
  // At 20 units per second a step of 0.5 s could cover 10 units, but the target is only 5 away.
  // The first step, taken inside the call, must stop at 55, so no frame is needed.
  AudioManager::SetParameterValue("Speed", 55, hero_, AudioTriggerSource::Code);
  EXPECT_EQ(instance->CurrentValue, 55.0f);
  EXPECT_FALSE(instance->isSlewing());
}

TEST_F(ControllersTest, MappingConversion) {
  struct Case { float v, minP, maxP, minT, maxT, exp, out; };
  // The input is clamped to its range, scaled to 0..1, raised to the exponent and spread over the
  // target range. 50 of 100 gives 0.5, squared 0.25; -10 is treated as 0 and gives the minimum
  // 0.2; 200 is treated as 100 and gives 10. NaN gives the minimum target.
  const Case cases[] = {{50, 0, 100, 0, 1, 2, 0.25f}, {-10, 0, 100, 0.2f, 1, 1, 0.2f}, {200, 0, 100, 0, 10, 1, 10},
                        {50, 20, 20, 3, 9, 1, 3},  // zero-width range: the minimum target
                        {NAN, 0, 100, 1, 2, 1, 1}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(ParameterMapping::ConvertParameterToTarget(c.v, c.minP, c.maxP, c.minT, c.maxT, c.exp), c.out)
        << c.v;
}

TEST_F(ControllersTest, OneMappingDrivesEveryInstanceItBoundAndEndsOnlyItsOwn) {
  auto mapping = std::make_shared<ParameterMapping>();
  mapping->AudioParameterReference.Name = "Speed";
  mapping->Target = ParameterMapping::TargetType::Pitch;
  mapping->MaxTargetValue = 2;
  auto* other = platform::SceneObject::Create("Other");
  // The instance must hold its audio source before the mapping is initialised, because the pitch
  // is written through that handle.
  auto make = [](platform::SceneObject* obj) {
    auto* i = obj->AddComponent<TestClipInstance>();
    auto* s = obj->AddComponent<platform::AudioSource>();
    i->AudioSource = platform::Handle<platform::AudioSource>(s);
    return i;
  };
  auto* a = make(hero_);
  auto* b = make(other);
  // Init applies the current value straight away: the default 50 lies halfway in the range, so the
  // pitch becomes 1 before anything is set.
  mapping->Init(a, hero_);
  mapping->Init(b, other);
  EXPECT_FLOAT_EQ(a->AudioSource->pitch(), 1.0f);  // 50 of 0..100 to 0..2
  AudioManager::SetParameterValue("Speed", 100, hero_, AudioTriggerSource::Code);
  AudioManager::SetParameterValue("Speed", 25, other, AudioTriggerSource::Code);
  EXPECT_FLOAT_EQ(a->AudioSource->pitch(), 2.0f);  // each object's instance, not the last one bound
  EXPECT_FLOAT_EQ(b->AudioSource->pitch(), 0.5f);
  // Dispose takes the instance as well as the object, so it can drop one binding and leave the
  // other. The hero's parameter instance must also forget the mapping, or later changes would
  // still reach it.
  mapping->Dispose(a, hero_);
  AudioManager::SetParameterValue("Speed", 0, other, AudioTriggerSource::Code);
  EXPECT_FLOAT_EQ(b->AudioSource->pitch(), 0.0f);  // still driven after the other ended
  EXPECT_EQ(mapping->BindingCount(), 1u);
  EXPECT_TRUE(hero_->GetComponent<AudioParameterInstance>()->ParameterMappings.empty());
}

TEST_F(ControllersTest, SwitchRecordsAndGlobalValues) {
  // A name outside SwitchNames is refused with an error. The instance made on the way keeps the
  // default Grass, which is why the next request is reported as already set.
  AudioManager::SetSwitch("Surface", "Lava", hero_, AudioTriggerSource::Code);
  EXPECT_TRUE(log_.Contains(platform::LogType::Error,
                            "AudioError: Switch_SetValue\tName: Surface / Lava\tTrigger: Code\tGameObject: Hero\tMessage: Invalid Switch name"));
  AudioManager::SetSwitch("Surface", "Grass", hero_, AudioTriggerSource::Code);
  EXPECT_TRUE(log_.Contains(platform::LogType::Warning, "Name: Surface / Grass\tTrigger: Code\tGameObject: Hero\tMessage: Same switch already set"));

  std::vector<std::string> order;
  // The failed and repeated requests above have already created this instance, so the lookup finds
  // one to listen on.
  auto* instance = sw_->GetSwitchInstance(hero_);
  instance->OnSwitchChanged = Core::CallBack<platform::SceneObject*>::Lambda([&](platform::SceneObject*) {
    order.push_back("changed");
    EXPECT_FALSE(log_.Contains("Surface / Stone\tTrigger: Code\tGameObject: Hero\tMessage: \n"));
  });
  log_.Clear();
  AudioManager::SetSwitch("Surface", "Stone", hero_, AudioTriggerSource::Code);
  // One accepted change calls the listener once.
  EXPECT_EQ(order.size(), 1u);
  EXPECT_TRUE(log_.Contains("AudioNotification: Switch_SetValue\tName: Surface / Stone"));

  auto* idle = platform::SceneObject::Create("Idle");
  // The instance is made while the object is active, then the object is switched off. The global
  // set must pass it by although it is in the list.
  sw_->GetOrAddSwitchInstance(idle);
  idle->SetActive(false);
  AudioManager::SetSwitchGlobal("Surface", "Water", AudioTriggerSource::Code);
  EXPECT_EQ(instance->CurrentSwitch, "Water");
  EXPECT_EQ(sw_->GetSwitchInstance(idle)->CurrentSwitch, "Grass");  // inactive: skipped
  auto* late = platform::SceneObject::Create("Late");
  EXPECT_EQ(AudioManager::GetSwitch("Surface", late, AudioTriggerSource::Code), "Water");  // starts at the global value
  // An unknown name reaches no instance but still replaces the stored global value, so the two can
  // differ.
  AudioManager::SetSwitchGlobal("Surface", "Unknown", AudioTriggerSource::Code);  // refused, still recorded
  EXPECT_EQ(AudioManager::GetGlobalSwitchValue("Surface"), "Unknown");
  // An empty switch name gives no value at all, while an unknown one gives an empty string.
  // Callers can tell the two apart.
  EXPECT_EQ(AudioManager::GetSwitch("", late, AudioTriggerSource::Code), std::nullopt);
  EXPECT_EQ(AudioManager::GetSwitch("Nope", late, AudioTriggerSource::Code), "");
}

TEST_F(ControllersTest, CooldownDefersToTheFirstFrameItHasRunOutAndTheCurrentValueCancels) {
  sw_->CooldownTime = 2;
  auto* instance = sw_->GetOrAddSwitchInstance(hero_);
  instance->SetSwitch("Stone", AudioTriggerSource::Code);  // at 0: the first change never waits
  EXPECT_EQ(instance->CurrentSwitch, "Stone");
  platform::Engine::StepFrames(25, 0.02f);  // 0.5 s
  // The request arrives 0.5 s into a cooldown of 2 s. It is kept and applied later, not dropped.
  instance->SetSwitch("Water", AudioTriggerSource::Code);
  EXPECT_TRUE(log_.Contains("Surface / Water\tTrigger: Code\tGameObject: Hero\tMessage: Switch still in cooldown"));
  int frames = 0;
  while (instance->CurrentSwitch != "Water" && frames < 200) {
    platform::Engine::Step(0.02f);
    ++frames;
  }
  // The pair of checks brackets the moment: the clock has reached 2 s, and one frame earlier it
  // had not.
  EXPECT_GE(platform::Time::time(), 2.0f);
  EXPECT_LT(platform::Time::time() - 0.02f, 2.0f);  // the first frame at or after 2 s

  // A request for the current value during the cooldown cancels the waiting one.
  instance->SetSwitch("Grass", AudioTriggerSource::Code);
  platform::Engine::StepFrames(10, 0.02f);
  // Water was applied at about 2 s, so Grass waits for about 4 s. Asking for the current Water 0.2
  // s later clears that wait, and the 4 s stepped next would otherwise have brought Grass in.
  instance->SetSwitch("Water", AudioTriggerSource::Code);
  platform::Engine::StepFrames(200, 0.02f);
  EXPECT_EQ(instance->CurrentSwitch, "Water");
}

TEST_F(ControllersTest, CleanUpTexts) {
  // The default of 50 lies outside both ends of the reversed range, so both errors must appear:
  // the first finding does not end the check.
  param_->MinValue = 10;
  param_->MaxValue = 5;
  param_->DefaultValue = 50;
  param_->CleanUp();
  sw_->SwitchNames.push_back("");
  sw_->CleanUp();
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "Min Value in AudioParameter Speed >= Max Value!"));
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "Default Value in AudioParameter Speed out of range!"));
  EXPECT_TRUE(log_.Contains(platform::LogType::Error, "SwitchName of AudioSwitch Surface is empty!"));
}

TEST_F(ControllersTest, DisposeDestroysInstancesAndTheyLeaveTheLists) {
  // Reading a value or a switch is enough to create the instance, which gives Dispose something to
  // destroy.
  param_->GetValue(hero_);
  sw_->GetSwitch(hero_);
  EXPECT_EQ(EmitterManager::GetParameterInstances(), std::vector<std::string>{"Speed @ Hero"});
  param_->Dispose();
  sw_->Dispose();
  // Destruction takes effect with the frame, so the lists are read only after a step.
  platform::Engine::Step(0.02f);
  EXPECT_TRUE(EmitterManager::GetParameterInstances().empty());
  EXPECT_TRUE(EmitterManager::GetSwitchInstances().empty());
  EXPECT_TRUE(param_->activeInstances().empty());
}

}  // namespace
