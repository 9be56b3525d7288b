// Routines: frames, ends with the component, stop, nesting, waits of every kind, exceptions.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace platform::testing {
namespace {

// Checks when routines resume, in what order relative to other callbacks, and what ends them. Each
// Runner routine waits in its own way and leaves marks in trace or frames as it goes on; the tests
// start one with StartCoroutine, step the engine and compare the marks. LateUpdate adds "late" as
// a fixed point within the frame. Because a routine writes into its component, it must not run on
// after that component is gone.
struct Runner : Component {
  std::vector<std::string> trace;
  std::vector<int> frames;
  int destroyedLocals = 0;

  // Makes the destruction of a suspended routine visible: the count rises only when the coroutine
  // frame holding this local is destroyed.
  struct Local {
    int* counter;
    ~Local() { ++*counter; }
  };

  Routine EveryFrame() {
    Local guard{&destroyedLocals};
    // The loop never ends, so guard is released only if the engine destroys the frame while it is
    // suspended.
    for (;;) {
      frames.push_back(Time::frameCount());
      co_await NextFrame{};
    }
  }
  Routine Child() {
    trace.push_back("child-start");
    co_await NextFrame{};
    trace.push_back("child-end");
  }
  Routine Parent() {
    trace.push_back("parent-start");
    // Suspends the parent until the child has run to its end, not merely to its first wait.
    co_await Child();
    trace.push_back("parent-end");
  }
  Routine Seconds(float s) {
    co_await WaitForSeconds{s};
    trace.push_back("seconds@" + std::to_string(Time::frameCount()));
  }
  Routine Fixed() {
    for (;;) {
      co_await WaitForFixedUpdate{};
      trace.push_back("fixed");
    }
  }
  Routine EndOfFrame() {
    co_await WaitForEndOfFrame{};
    trace.push_back("eof");
  }
  Routine Throws() {
    co_await NextFrame{};
    throw std::runtime_error("routine failed");
  }
  void LateUpdate() override { trace.push_back("late"); }
};

TEST_F(EngineTest, RoutineRunsToFirstWaitThenOncePerFrame) {
  auto* r = SceneObject::Create("o")->AddComponent<Runner>();
  r->StartCoroutine(r->EveryFrame());
  EXPECT_EQ(r->frames, (std::vector<int>{0}));
  Engine::StepFrames(3, 0.02f);
  // Frame 0 appears twice: once from StartCoroutine, which runs to the first wait at once, and
  // once from the first step, which is still frame 0.
  EXPECT_EQ(r->frames, (std::vector<int>{0, 0, 1, 2}));
}

TEST_F(EngineTest, RoutineEndsWithComponentAndDeactivationButNotDisable) {
  SceneObject* o = SceneObject::Create("o");
  auto* r = o->AddComponent<Runner>();
  r->StartCoroutine(r->EveryFrame());
  r->SetEnabled(false);
  Engine::Step(0.02f);
  EXPECT_EQ(r->frames.size(), 2u);  // disabled: still runs
  o->SetActive(false);
  EXPECT_EQ(r->destroyedLocals, 1);  // frame destroyed at once, locals unwound
  EXPECT_EQ(Engine::RoutineCount(), 0u);
  o->SetActive(true);
  Engine::Step(0.02f);
  EXPECT_EQ(r->frames.size(), 2u);  // not resumed by reactivation

  // The component is still disabled from above; starting needs only an active object.
  r->StartCoroutine(r->EveryFrame());
  EXPECT_EQ(Engine::RoutineCount(), 1u);
  Engine::Destroy(r);
  Engine::Step(0.02f);
  EXPECT_EQ(Engine::RoutineCount(), 0u);
}

TEST_F(EngineTest, StartOnInactiveObjectIsRefused) {
  SceneObject* o = SceneObject::Create("o");
  auto* r = o->AddComponent<Runner>();
  o->SetActive(false);
  LogCapture cap;
  // Id 0 means refused. The routine object was already created by the call to EveryFrame, but its
  // body never ran, as the empty frames list shows.
  EXPECT_EQ(r->StartCoroutine(r->EveryFrame()), 0u);
  EXPECT_TRUE(cap.Contains(LogType::Error, "inactive"));
  EXPECT_TRUE(r->frames.empty());
}

TEST_F(EngineTest, StopByIdAndStopAll) {
  auto* r = SceneObject::Create("o")->AddComponent<Runner>();
  RoutineId a = r->StartCoroutine(r->EveryFrame());
  r->StartCoroutine(r->Fixed());
  r->StopCoroutine(a);
  EXPECT_EQ(Engine::RoutineCount(), 1u);
  r->StopAllCoroutines();
  EXPECT_EQ(Engine::RoutineCount(), 0u);
  // Only EveryFrame holds a guard, so stopping Fixed as well leaves the count at 1.
  EXPECT_EQ(r->destroyedLocals, 1);
}

TEST_F(EngineTest, NestedRoutineRunsToItsEndBeforeParentGoesOn) {
  auto* r = SceneObject::Create("o")->AddComponent<Runner>();
  r->StartCoroutine(r->Parent());
  EXPECT_EQ(r->trace, (std::vector<std::string>{"parent-start", "child-start"}));
  Time::SetTimeScale(0);
  Engine::Step(0.02f);
  // Child and parent finish in the same frame: the parent goes on as soon as the child ends,
  // without waiting for another frame, and before LateUpdate. Time scale 0 does not hold back
  // NextFrame.
  EXPECT_EQ(r->trace,
            (std::vector<std::string>{"parent-start", "child-start", "child-end", "parent-end",
                                      "late"}));
  EXPECT_EQ(Engine::RoutineCount(), 0u);

  // Ended while the nested one waits: both frames go (LeakSanitizer would report them).
  r->trace.clear();
  r->StartCoroutine(r->Parent());
  Engine::DestroyImmediate(r);
  EXPECT_EQ(Engine::RoutineCount(), 0u);
}

TEST_F(EngineTest, WaitForSecondsFollowsScaledTime) {
  auto* r = SceneObject::Create("o")->AddComponent<Runner>();
  Time::SetTimeScale(0.5f);
  r->StartCoroutine(r->Seconds(1.0f));
  Engine::StepFrames(3, 0.5f);  // scaled 0.75 s
  // Says that nothing but LateUpdate has written so far: the trace must equal a list of the same
  // length made of "late".
  EXPECT_TRUE(r->trace.empty() || r->trace == std::vector<std::string>(r->trace.size(), "late"));
  Engine::Step(0.5f);  // scaled 1.0 s, in frame 3
  // 4 x 0.5 x 0.5 = 1.0 s falls in the fourth step, which is frame 3 when counting from 0.
  EXPECT_NE(std::find(r->trace.begin(), r->trace.end(), "seconds@3"), r->trace.end());
}

TEST_F(EngineTest, FixedAndEndOfFrameWaits) {
  auto* r = SceneObject::Create("o")->AddComponent<Runner>();
  r->StartCoroutine(r->Fixed());
  r->StartCoroutine(r->EndOfFrame());
  // 0.05 s holds two steps of 0.02 s, with 0.01 s left over.
  Engine::Step(0.05f);  // two whole fixed steps
  EXPECT_EQ(r->trace, (std::vector<std::string>{"fixed", "fixed", "late", "eof"}));
  r->trace.clear();
  Time::SetTimeScale(0);
  Engine::StepFrames(5, 0.05f);
  // At time scale 0 no fixed tick comes, so the routine stays suspended through all five frames.
  EXPECT_EQ(std::count(r->trace.begin(), r->trace.end(), "fixed"), 0);
}

TEST_F(EngineTest, RoutineExceptionIsLoggedAndEndsIt) {
  auto* r = SceneObject::Create("o")->AddComponent<Runner>();
  LogCapture cap;
  r->StartCoroutine(r->Throws());
  Engine::Step(0.02f);
  EXPECT_TRUE(cap.Contains(LogType::Exception, "routine failed"));
  // The first step resumes the routine into its throw; the engine logs the exception and drops the
  // routine instead of passing the error to the caller of Step.
  EXPECT_EQ(Engine::RoutineCount(), 0u);
}

TEST_F(EngineTest, WaitUntilResumesWhenConditionHolds) {
  bool flag = false;
  bool done = false;
  struct W : Component {
    Routine Run(bool* flag, bool* done) {
      // The lambda copies the pointer, so the condition reads the test's current flag each time it
      // is checked. The flag must outlive the routine.
      co_await WaitUntil([flag] { return *flag; });
      *done = true;
    }
  };
  auto* w = SceneObject::Create("o")->AddComponent<W>();
  w->StartCoroutine(w->Run(&flag, &done));
  Engine::StepFrames(3);
  EXPECT_FALSE(done);
  flag = true;
  Engine::Step(0.02f);
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace platform::testing
