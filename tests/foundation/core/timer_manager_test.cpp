// Timers: ids, due order, late frames, removal, dead targets, exceptions, pooled records.
#include "foundation/timer_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/thread_helper.h"
#include "tests/support/log_capture.h"
#include "platform/base/time.h"

namespace Core {
namespace {

// Steps the timer manager frame by frame on a clock the tests control and records which named
// callbacks ran and in what order. A frame moves game time and real time first and then calls
// Update, which walks the timers from newest to oldest and fires those that are due. Timers and
// the exception handler are static, so the fixture clears them on both sides of each test. The
// free function here stands for a callback without a target, which the manager never runs.
void FreeTick(); 
int gFreeRuns = 0;
void FreeTick() { ++gFreeRuns; }

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Time::Reset();
    platform::Time::SetRealtime(100);
    ThreadHelper::Init();
    TimerManager::Dispose();
    TimerManager::OnException.Clear();
  }
  void TearDown() override {
    TimerManager::Dispose();
    TimerManager::OnException.Clear();
    platform::Time::Reset();
  }
  CallBack<> Note(const std::string& name) {
    // Bound to the fixture as target, since a timer callback without one would never fire.
    return CallBack<>::Lambda(this, [this, name] { fired.push_back(name); });
  }
  static void Frame(float dt) {
    // Both clocks must move before Update looks at them; a time scale of 0 holds back game time
    // only.
    platform::Time::AdvanceFrame(dt);
    platform::Time::AdvanceRealtime(dt);
    TimerManager::Update();
  }
  std::vector<std::string> fired;
};

TEST_F(TimerTest, IdsAndRemoveAllKeepsSurvivors) {
  EXPECT_EQ(TimerManager::AddTimer(0.5f, Note("a"), true, false, false), 1);
  // The last flag lets a timer survive RemoveAll and makes its id negative. Numbering goes on
  // regardless of sign: 1, -2, 3.
  EXPECT_EQ(TimerManager::AddTimer(0.5f, Note("b"), true, false, true), -2);
  EXPECT_EQ(TimerManager::AddTimer(0.5f, Note("c"), true, true, false), 3);
  TimerManager::RemoveAll();
  Frame(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"b"}));
  TimerManager::Remove(12345);  // unknown id: nothing
}

TEST_F(TimerTest, DueTogetherFireNewestFirstAndByTheirOwnClock) {
  TimerManager::AddTimer(1, Note("A"), true, false, false);
  TimerManager::AddTimer(1, Note("B"), true, false, false);
  TimerManager::AddTimer(1, Note("real"), true, true, false);
  platform::Time::SetTimeScale(0);  // game time stands still; real time runs
  Frame(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"real"}));
  platform::Time::SetTimeScale(1);
  Frame(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"real", "B", "A"}));
  EXPECT_EQ(TimerManager::Timers().size(), 2u);  // released slots stay until the next Update passes them
  Frame(0);
  EXPECT_TRUE(TimerManager::Timers().empty());
}

TEST_F(TimerTest, LateFrameFiresOnceThenRearmsFromThatFrame) {
  TimerManager::AddTimer(1, Note("r"), false, false, false);
  // Due at 1 but first seen at 3, it fires once and not three times. The next due time is 3 + 1 =
  // 4, so the frame ending at 3.5 passes quietly and the one ending at 4 fires.
  Frame(3);  // 3 s late
  EXPECT_EQ(fired.size(), 1u);
  Frame(0.5f);
  EXPECT_EQ(fired.size(), 1u);
  Frame(0.5f);
  EXPECT_EQ(fired.size(), 2u);
  // A repeating timer starts from the largest int and each of the two runs has taken one off.
  EXPECT_EQ(TimerManager::Timers()[0]->Repeat, 2147483647 - 2);
}

TEST_F(TimerTest, RemovalFromCallbacks) {
  int selfRuns = 0;
  // Declared ahead and captured by reference, because the id is known only after AddTimer returns.
  int selfId = 0;
  selfId = TimerManager::AddTimer(1, CallBack<>::Lambda(this, [&] {
                                    ++selfRuns;
                                    TimerManager::Remove(selfId);
                                  }),
                                  false, false, false);
  const int victim = TimerManager::AddTimer(1, Note("victim"), true, false, false);
  // Added after the victim, so it runs before it in the newest-first walk.
  TimerManager::AddTimer(1, CallBack<>::Lambda(this, [&] { TimerManager::Remove(victim); }), true, false, false);
  // A callback that adds a timer: the new one is not looked at in this Update.
  TimerManager::AddTimer(1, CallBack<>::Lambda(this, [&] { TimerManager::AddTimer(0, Note("added"), true, false, false); }),
                         true, false, false);
  Frame(1);
  EXPECT_EQ(selfRuns, 1);
  EXPECT_TRUE(fired.empty());  // the victim was removed before its turn; "added" waits
  Frame(1);
  EXPECT_EQ(selfRuns, 1);
  EXPECT_EQ(fired, (std::vector<std::string>{"added"}));

  // Dispose from inside a callback while older timers are still to be walked.
  TimerManager::AddTimer(0, Note("old"), true, false, false);
  // Newest again, so it runs while "old" is still ahead in the walk, and the walk has to cope with
  // the list being emptied under it.
  TimerManager::AddTimer(0, CallBack<>::Lambda(this, [] { TimerManager::Dispose(); }), true, false, false);
  Frame(0);
  EXPECT_TRUE(TimerManager::Timers().empty());
}

TEST_F(TimerTest, RemoveByCallbackTakesEverySharer) {
  CallBack<> shared = Note("s");
  for (int i = 0; i < 3; ++i) TimerManager::AddTimer(1, shared, true, false, false);
  TimerManager::AddTimer(1, Note("other"), true, false, false);
  // Takes all three timers with an equal callback. "other" has the same target and stays, so the
  // target alone does not decide the match.
  TimerManager::Remove(shared);
  Frame(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"other"}));
}

TEST_F(TimerTest, TargetlessAndDeadTargetsNeverRun) {
  gFreeRuns = 0;
  TimerManager::AddTimer(1, CallBack<>(&FreeTick), true, false, false);
  auto owner = std::make_shared<int>(0);
  TimerManager::AddTimer(1, CallBack<>::Lambda(owner, [&] { fired.push_back("dead"); }), true, false, false);
  // The timer must not keep its target alive: once the last owner lets go, the callback counts as
  // dead.
  owner.reset();
  Frame(1);
  EXPECT_EQ(gFreeRuns, 0);
  EXPECT_TRUE(fired.empty());
  // The frame before released the slots; this pass drops them from the list.
  Frame(0);
  EXPECT_TRUE(TimerManager::Timers().empty());  // released at their due time all the same
}

TEST_F(TimerTest, ThrowingCallbackReportedAndWalkGoesOn) {
  test_support::LogCapture sink;
  TimerManager::AddTimer(1, Note("first"), true, false, false);
  // The newer timer, so it throws first, and "first" running afterwards shows that the walk went
  // on.
  TimerManager::AddTimer(1, CallBack<>::Lambda(this, [] { throw IOError("bad"); }), true, false, false);
  Frame(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"E:Core::IOError: bad"}));

  std::vector<std::string> reported;
  TimerManager::OnException = CallBack<const std::string&>::Lambda([&](const std::string& t) { reported.push_back(t); });
  TimerManager::AddTimer(0, CallBack<>::Lambda(this, [] { throw IOError("again"); }), true, false, false);
  // A delay of 0 is due even in a frame of no length.
  Frame(0);
  EXPECT_EQ(reported, (std::vector<std::string>{"Core::IOError: again"}));
}

TEST_F(TimerTest, PooledRecordsAreReused) {
  TimerManager::AddTimer(0, Note("x"), true, false, false);
  Frame(0);
  // The first frame fires the timer and releases its slot, the second passes the slot and frees
  // the record for reuse.
  Frame(0);
  const int made = TimerManager::TimerPool().CountAll;
  TimerManager::AddTimer(0, Note("y"), true, false, false);
  // An unchanged total means the second timer took a pooled record instead of a new one.
  EXPECT_EQ(TimerManager::TimerPool().CountAll, made);
}

}  // namespace
}  // namespace Core
