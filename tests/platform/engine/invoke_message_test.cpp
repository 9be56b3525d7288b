// Delayed calls and messages: scaled time, cancel by name, errors, component death, other threads.
#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.h"

namespace platform::testing {
namespace {

// Checks that methods can be called by name, either after a delay or as a message, and that the
// calls arrive in the right frame, order and thread. Receiver registers its handlers under string
// names when constructed, and each handler appends what it saw to calls. The tests then use
// Invoke, SendMessage or PostMessage, step the engine where delivery needs a frame, and compare
// that list.
struct Receiver : Component {
  std::vector<std::string> calls;
  Receiver() {
    RegisterMessage("Ping", &Receiver::Ping);
    RegisterMessage("Pong", &Receiver::Pong);
    RegisterMessage("CallBack", &Receiver::CallBack);
    RegisterMessage("SetInitParamFromLauncher", &Receiver::SetInit);
  }
  void Ping() { calls.push_back("Ping@" + std::to_string(Time::frameCount())); }
  void Pong() { calls.push_back("Pong"); }
  void CallBack(std::string s) {
    // Records the thread the handler runs on, which is how the posting tests prove that delivery
    // moved to the main thread.
    calls.push_back("CallBack:" + s + (Engine::IsMainThread() ? "@main" : "@other"));
  }
  // The whole vector arrives as one argument; it is not spread over several parameters.
  void SetInit(std::vector<std::any> args) {
    calls.push_back("Init:" + std::to_string(args.size()));
  }
};

TEST_F(EngineTest, InvokeFiresOnScaledTimeInInsertionOrderForTies) {
  auto* r = SceneObject::Create("o")->AddComponent<Receiver>();
  r->Invoke("Pong", 0.1f);
  r->Invoke("Ping", 0.1f);
  // Added last but due first. After 0.06 s only this call has fired; at 0.12 s both 0.1 s calls
  // are due and run in the order they were added. That second step is frame 1, hence "Ping@1".
  r->Invoke("Pong", 0.05f);
  EXPECT_TRUE(r->IsInvoking("Ping"));
  Engine::Step(0.06f);
  EXPECT_EQ(r->calls, (std::vector<std::string>{"Pong"}));
  Engine::Step(0.06f);
  EXPECT_EQ(r->calls, (std::vector<std::string>{"Pong", "Pong", "Ping@1"}));
  EXPECT_FALSE(r->IsInvoking());
}

TEST_F(EngineTest, CancelInvokeByNameDropsAllOfThatName) {
  auto* r = SceneObject::Create("o")->AddComponent<Receiver>();
  r->Invoke("Ping", 0.1f);
  r->Invoke("Ping", 0.2f);
  // A first delay of zero is allowed, unlike a zero repeat interval. Three frames of 0.1 s give
  // three calls in total.
  r->InvokeRepeating("Pong", 0.0f, 0.1f);
  r->CancelInvoke("Ping");
  EXPECT_FALSE(r->IsInvoking("Ping"));
  EXPECT_TRUE(r->IsInvoking("Pong"));
  Engine::StepFrames(3, 0.1f);
  EXPECT_EQ(r->calls, (std::vector<std::string>{"Pong", "Pong", "Pong"}));
  r->CancelInvoke();
  Engine::StepFrames(2, 0.1f);
  EXPECT_EQ(r->calls.size(), 3u);
}

TEST_F(EngineTest, InvokeUnknownNameAndBadRepeatAreErrors) {
  auto* r = SceneObject::Create("o")->AddComponent<Receiver>();
  LogCapture cap;
  r->Invoke("Nope", 0.1f);
  r->InvokeRepeating("Ping", 0.1f, 0.0f);
  EXPECT_EQ(cap.Count(LogType::Error), 2u);
  // Both requests were refused outright, so nothing is left queued.
  EXPECT_EQ(Engine::PendingInvokeCount(), 0u);
}

TEST_F(EngineTest, InvokesDieWithComponent) {
  auto* r = SceneObject::Create("o")->AddComponent<Receiver>();
  r->Invoke("Ping", 0.5f);
  Engine::Destroy(r);
  // Destruction is deferred, so a frame has to pass. At 0.02 s the call is not yet due, so an
  // empty queue means it was dropped, not fired.
  Engine::Step(0.02f);
  EXPECT_EQ(Engine::PendingInvokeCount(), 0u);
  // 40 frames of 0.02 s make 0.8 s, well past the 0.5 s at which the call would have run.
  Engine::StepFrames(40, 0.02f);  // nothing fires on the freed component (ASan would tell)
}

TEST_F(EngineTest, SendMessageByNameWithArguments) {
  SceneObject* o = SceneObject::Create("Launcher");
  auto* r = o->AddComponent<Receiver>();
  LogCapture cap;
  EXPECT_TRUE(Engine::SendMessage("Launcher", "CallBack", std::string("ok")));
  // A string literal is accepted by a handler that takes std::string.
  EXPECT_TRUE(Engine::SendMessage("Launcher", "CallBack", "literal"));
  EXPECT_TRUE(Engine::SendMessage("Launcher", "SetInitParamFromLauncher",
                                  std::vector<std::any>{1, std::string("x")}));
  EXPECT_EQ(r->calls, (std::vector<std::string>{"CallBack:ok@main", "CallBack:literal@main",
                                                "Init:2"}));
  EXPECT_FALSE(Engine::SendMessage("Launcher", "Missing"));
  EXPECT_TRUE(cap.Contains(LogType::Error, "SendMessage Missing has no receiver!"));
  EXPECT_FALSE(o->SendMessage("CallBack", 42));  // wrong argument type
  EXPECT_FALSE(Engine::SendMessage("Nobody", "Ping"));
  // One error per failed send: unknown method, wrong argument type, unknown object.
  EXPECT_EQ(cap.Count(LogType::Error), 3u);
}

TEST_F(EngineTest, MessagePostedFromAnotherThreadArrivesOnMainThreadNextFrame) {
  auto* r = SceneObject::Create("Main")->AddComponent<Receiver>();
  std::thread t([] { Engine::PostMessage("Main", "CallBack", std::string("from-thread")); });
  // Joining first guarantees that the message has been posted, so the empty list below shows
  // queuing and not a slow thread.
  t.join();
  EXPECT_TRUE(r->calls.empty());  // not before a frame
  Engine::Step(0.02f);
  EXPECT_EQ(r->calls, (std::vector<std::string>{"CallBack:from-thread@main"}));
}

TEST_F(EngineTest, ManyThreadsPostWhileMainThreadSteps) {
  auto* r = SceneObject::Create("Main")->AddComponent<Receiver>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i)
        Engine::PostMessage("Main", "CallBack", std::to_string(t) + "/" + std::to_string(i));
    });
  const bool all = Engine::RunUntil([&] { return r->calls.size() == 400; }, std::chrono::seconds(20));
  // Join before the assertion: ASSERT_TRUE returns from the test on failure, and destroying a
  // thread that is still joinable terminates the process.
  for (auto& th : threads) th.join();
  ASSERT_TRUE(all);
  // Each sender's messages keep their order.
  std::vector<int> next(4, 0);
  for (const auto& c : r->calls) {
    // "CallBack:" is nine characters long, so index 9 is the sender's number. One digit is enough
    // for senders 0 to 3.
    const int t = c[9] - '0';
    // Each sender has its own counter, so messages of different senders may interleave freely.
    EXPECT_EQ(c, "CallBack:" + std::to_string(t) + "/" + std::to_string(next[t]++) + "@main");
  }
}

TEST_F(EngineTest, RunUntilWaitsForWorkOfOtherThreads) {
  auto* r = SceneObject::Create("Main")->AddComponent<Receiver>();
  NetService::Post([] { Engine::PostMessage("Main", "CallBack", std::string("pool")); });
  EXPECT_TRUE(Engine::RunUntil([&] { return !r->calls.empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(r->calls.front(), "CallBack:pool@main");
}

TEST_F(EngineTest, FixedTicksFollowScaledTime) {
  struct Counter : Component {
    int ticks = 0;
    void FixedUpdate() override {
      ++ticks;
      EXPECT_TRUE(Time::inFixedTimeStep());
      // Within a fixed tick the delta is the fixed step, whatever the length of the frame.
      EXPECT_FLOAT_EQ(Time::deltaTime(), 0.02f);
    }
  };
  auto* c = SceneObject::Create("o")->AddComponent<Counter>();
  Engine::Step(0.02f);  // starts the component; its first tick comes next frame
  c->ticks = 0;
  // The same 0.1 s is reached in three ways, by ten short frames, one long frame and a doubled
  // time scale, and gives 0.1 / 0.02 = 5 ticks each time.
  Engine::StepFrames(10, 0.01f);  // 0.1 s
  EXPECT_EQ(c->ticks, 5);
  c->ticks = 0;
  Engine::Step(0.1f);
  EXPECT_EQ(c->ticks, 5);
  c->ticks = 0;
  Time::SetTimeScale(2);
  Engine::Step(0.05f);  // 0.1 s scaled
  EXPECT_EQ(c->ticks, 5);
  c->ticks = 0;
  Time::SetTimeScale(0);
  Engine::StepFrames(10, 0.1f);
  EXPECT_EQ(c->ticks, 0);
  // Frames are counted even at time scale 0: 1 + 10 + 1 + 1 + 10 = 23.
  EXPECT_EQ(Time::frameCount(), 23);
}

TEST_F(EngineTest, PreStepRunsBeforeFixedTicks) {
  std::vector<std::string> order;
  struct F : Component {
    std::vector<std::string>* order;
    explicit F(std::vector<std::string>* o) : order(o) {}
    void FixedUpdate() override { order->push_back("fixed"); }
    void Update() override { order->push_back("update"); }
  };
  SceneObject::Create("o")->AddComponent<F>(&order);
  // Gets the component started first, so that the measured frame holds only its regular callbacks.
  Engine::Step(0.0f);
  auto token = Engine::AddPreStep([&] { order.push_back("pre"); });
  order.clear();
  Engine::Step(0.02f);
  EXPECT_EQ(order, (std::vector<std::string>{"pre", "fixed", "update"}));
  Engine::RemovePreStep(token);
  order.clear();
  Engine::Step(0.02f);
  EXPECT_EQ(order, (std::vector<std::string>{"fixed", "update"}));
}

}  // namespace
}  // namespace platform::testing
