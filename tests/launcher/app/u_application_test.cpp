// The application root: what its creation binds, the per-frame pumps (also beside the launcher),
// the guarded exceptions, the teardown and the launcher's pumping after it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/config/config_manager.h"
#include "foundation/logger.h"
#include "foundation/thread_helper.h"
#include "foundation/timer_manager.h"
#include "launcher/app/u_application.h"
#include "launcher/loader/launcher_loader.h"
#include "platform/app/app.h"
#include "platform/assets/assets_resources.h"
#include "platform/base/log.h"
#include "platform/base/time.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/tween_library.h"
#include "platform/ui/ui_root.h"
#include "resources/manager/resource_manager.h"
#include "resources/shaders/shaders.h"

namespace {

using Core::UApplication;

// The queue runs a callback queued on the main thread at once: queue from another thread.
void QueueFromWorker(Core::CallBack<> cb) {
  // The join makes sure the callback is in the queue on return, so callbacks queued one after
  // another keep their order. They run when the main thread next pumps the queue.
  std::thread([cb] { Core::ThreadHelper::QueueOnMainThread(cb); }).join();
}

// A minimal table row: Describe ties the name Game.Row and the hp column to this type, so that the
// import below can fill it.
struct Row : Core::Config {
  std::int32_t hp = 0;
  static void Describe(Core::ConfigClass<Row>& c) { c.Name("Game.Row").Field("hp", &Row::hp); }
};

// Records what reaches OnException instead of logging it.
class RecordingApplication : public UApplication {
 public:
  std::string TypeName() const override { return "RecordingApplication"; }
  // Does not call the base version, so the tests can compare the exact list of messages and their
  // order.
  void OnException(const std::string& e) override { seen.push_back(e); }
  std::vector<std::string> seen;
};

class UApplicationTest : public ::testing::Test {
 protected:
  // The engine, the toolkit and the services keep static state that outlives a test, so each test
  // begins by putting them back to a known start.
  void SetUp() override {
    platform::Engine::Reset();
    platform::ResetUIToolkit();
    platform::TweenLibrary::Reset();
    Core::ThreadHelper::Init();
    Core::TimerManager::Dispose();
    Core::ResourceManager::Dispose();
    platform::App::SetIsEditor(false);
  }
  // The sinks are static too: one left bound would carry over into the next test, so each is
  // cleared by hand, as are the editor flags and the launcher's HandOver.
  void TearDown() override {
    platform::Engine::Reset();
    platform::ResetUIToolkit();
    Core::Logger::OnLog.Clear();
    Core::Logger::OnLogWarn.Clear();
    Core::Logger::OnLogError.Clear();
    Core::Logger::OnLogException.Clear();
    Core::ThreadHelper::OnException.Clear();
    Core::TimerManager::OnException.Clear();
    Core::ResourceManager::OnException.Clear();
    Core::TimerManager::Dispose();
    Core::ResourceManager::Dispose();
    Core::ConfigManager::Reset();
    Core::Logger::isEditor = false;
    platform::App::SetIsEditor(false);
    LauncherLoader::HandOver = nullptr;
  }
  template <class T = UApplication>
  static T* Create() {
    // The component belongs to its scene object. Tests end it by destroying that object and must
    // not delete the pointer.
    platform::SceneObject* obj = platform::SceneObject::Create("App");
    return obj->AddComponent<T>();
  }
};

TEST_F(UApplicationTest, CreationBindsTheSinksKeepsTheObjectAndResetsTheTables) {
  // Loads one row before the application exists, so that the count of 0 further down shows that
  // creation dropped it.
  Core::ConfigManager::Instance()->ImportStrInfo<Row>("a\tb\r\n\r\nid\thp\r\n1\t2\r\n", "");
  // Must be set before Create, which copies the flag into Logger::isEditor.
  platform::App::SetIsEditor(true);
  platform::LogCapture capture;
  UApplication* app = Create();
  ASSERT_EQ(UApplication::Instance(), app);
  EXPECT_TRUE(Core::Logger::isEditor);
  EXPECT_EQ(app->gameObject().scene(), "DontDestroyOnLoad");
  EXPECT_EQ(platform::TweenLibrary::initCount(), 1);
  EXPECT_TRUE(platform::TweenLibrary::recycleAllByDefault());
  EXPECT_TRUE(platform::TweenLibrary::useSafeMode());
  EXPECT_EQ(platform::TweenLibrary::logBehaviour(), platform::TweenLogBehaviour::Default);
  EXPECT_EQ(Core::ConfigManager::Instance()->GetLoadedConfigNum(), 0);
  Core::Logger::Log("info");
  Core::Logger::LogWarning("warn");
  Core::Logger::LogError("error");
  Core::Logger::LogException("boom");
  const auto entries = capture.Entries();
  // The capture was already running during Create, so exactly four entries also means that
  // creation logged nothing itself.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].type, platform::LogType::Log);
  EXPECT_EQ(entries[1].type, platform::LogType::Warning);
  EXPECT_EQ(entries[2].type, platform::LogType::Error);
  // Exceptions arrive with the engine's error type and with their text unchanged.
  EXPECT_EQ(entries[3].type, platform::LogType::Error);
  EXPECT_EQ(entries[3].message, "boom");
}

TEST_F(UApplicationTest, PumpsRunInOrderAndThrowingCallbacksReachOnException) {
  auto* app = Create<RecordingApplication>();
  std::vector<std::string> order;
  // A timer that queues a main-thread callback: the callback runs in the same frame only
  // because the queue is pumped after the timers.
  Core::TimerManager::AddTimer(0, Core::CallBack<>::Lambda(app, [&] {
                                 // The frame number is recorded so that the test can tell whether
                                 // both callbacks ran in the same frame.
                                 order.push_back("timer@" + std::to_string(platform::Time::frameCount()));
                                 // Has to come from another thread: queued on the main thread it
                                 // would run at once, inside the timer, and prove nothing about
                                 // the order of the pumps.
                                 QueueFromWorker(Core::CallBack<>::Lambda([&] {
                                   order.push_back("queue@" + std::to_string(platform::Time::frameCount()));
                                 }));
                               }),
                               true, false, false);
  // Queued ahead of the callback that records "after", so that one runs only if the pump carries
  // on past an exception.
  QueueFromWorker(Core::CallBack<>::Lambda([] { throw Core::IOError("queued failure"); }));
  QueueFromWorker(Core::CallBack<>::Lambda([&] { order.push_back("after"); }));
  Core::TimerManager::AddTimer(0, Core::CallBack<>::Lambda(app, [] { throw Core::IOError("timer failure"); }), true,
                               false, false);
  platform::Stage::ReportException("stage failure");
  platform::Engine::StepFrames(3);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].substr(0, 6), "timer@");
  EXPECT_EQ(order[1], "after");  // queued before the timer ran, and still run after the throwing one
  // substr(6) cuts off "timer@" and leaves the frame number: if the timer ran as "timer@2", the
  // queue entry must be "queue@2".
  EXPECT_EQ(order[2], "queue@" + order[0].substr(6));
  ASSERT_EQ(app->seen.size(), 3u);
  // The stage exception was reported before any frame ran. The other two follow in pump order,
  // timers before the queue, although the queued failure was registered first.
  EXPECT_EQ(app->seen[0], "stage failure");
  EXPECT_NE(app->seen[1].find("timer failure"), std::string::npos);
  EXPECT_NE(app->seen[2].find("queued failure"), std::string::npos);

  // The default OnException logs an engine error.
  platform::Engine::Destroy(&app->gameObject());
  // Lets the destruction take effect before the second application is created, so that Instance()
  // ends up naming the new one.
  platform::Engine::StepFrames(1);
  platform::LogCapture capture;
  UApplication* plain = Create();
  platform::Engine::StepFrames(1);
  QueueFromWorker(Core::CallBack<>::Lambda([] { throw Core::IOError("again"); }));
  platform::Engine::StepFrames(1);
  EXPECT_EQ(UApplication::Instance(), plain);
  bool logged = false;
  for (const auto& e : capture.Entries()) logged |= e.type == platform::LogType::Error && e.message.find("again") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(UApplicationTest, BesideTheLauncherThePumpsRunTwiceAFrame) {
  // An empty hand-over keeps the launcher from starting anything beyond its own pumping.
  LauncherLoader::HandOver = [](LauncherLoader&) {};
  UApplication* app = Create();
  int runs = 0;
  // A repeating timer without delay runs once per pump of the timers.
  Core::TimerManager::AddTimer(0, Core::CallBack<>::Lambda(app, [&] { ++runs; }), false, false, false);
  platform::Engine::StepFrames(1);
  // The baseline: with the application alone the timers are pumped once a frame.
  const int alone = runs;
  EXPECT_EQ(alone, 1);
  platform::SceneObject* obj = platform::SceneObject::Create("Launcher");
  // The object stays inactive while the component is added, so IsUseAssetBundle is set before
  // activation sets the launcher going.
  obj->SetActive(false);
  obj->AddComponent<LauncherLoader>()->IsUseAssetBundle = false;
  obj->SetActive(true);
  platform::Engine::StepFrames(1);
  // The frame above lets the launcher start; counting begins afresh so that only full frames with
  // both pumps are measured.
  runs = 0;
  platform::Engine::StepFrames(2);
  // Two frames with two pumps each give four runs.
  EXPECT_EQ(runs, 4);
}

TEST_F(UApplicationTest, DestructionReleasesTheServicesAndLaterPumpingIsSafe) {
  UApplication* app = Create();
  // Sets a path so that the check after destruction can show that it was cleared.
  Core::ResourceManager::UPDATE_PATH = std::string("/tmp/nowhere/GameRes/");
  Core::ResourceManager::Initialize(false);
  platform::Engine::Destroy(&app->gameObject());
  platform::Engine::StepFrames(1);
  EXPECT_EQ(UApplication::Instance(), nullptr);
  EXPECT_FALSE(Core::ResourceManager::UPDATE_PATH.has_value());
  EXPECT_EQ(Core::Shaders::CacheSize(), 0u);
  // With the next sweep time at INT32_MAX, the resource manager has no sweep coming due after the
  // teardown.
  EXPECT_EQ(Core::ResourceManager::GCNextSecondTime(), INT32_MAX);
  // What the launcher keeps doing every frame, over sweep frames, with the sinks gone.
  platform::LogCapture capture;
  // Queued after the application is gone, so no OnException sink is bound; the failure must still
  // reach the engine log and must not escape from the pump.
  QueueFromWorker(Core::CallBack<>::Lambda([] { throw Core::IOError("late"); }));
  // 601 steps of a sixtieth of a second cover just over ten seconds of game time.
  for (int i = 0; i < 601; ++i) {
    platform::Engine::Step(1.0f / 60);
    // Pumped by hand in the order timers, queue, resources, as no application is left to do it.
    Core::TimerManager::Update();
    Core::ThreadHelper::Update();
    Core::ResourceManager::Update();
  }
  bool logged = false;
  for (const auto& e : capture.Entries()) logged |= e.message.find("late") != std::string::npos;
  EXPECT_TRUE(logged);
}

}  // namespace
