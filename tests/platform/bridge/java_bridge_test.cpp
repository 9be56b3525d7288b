// The Java bridge over the fake SDK: typed calls, exceptions, off Android, references, activity.
#include "platform/bridge/java_bridge.h"

#include <gtest/gtest.h>

#include "platform/app/app.h"

namespace platform {
namespace {

// Runs the bridge's object and class wrappers against a fake Java class, p.Pkg, whose members are
// C++ lambdas. A wrapper call passes its arguments to the matching lambda, is recorded by
// JavaRuntime, and has its JavaValue converted to the type the caller asked for. Platform,
// registered classes and recorded calls are shared static state, so they are reset around each
// test. The platform must be Android for calls to reach the fake; one test switches it away to
// check the defaults.
class JavaBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Reset();
    App::SetPlatform(RuntimePlatform::Android);
    JavaRuntime::Reset();
    JavaClassDef pkg;
    // Keeps the first constructor argument in a field, so tests can tell instances apart: 3 or 7
    // when given, 0 when constructed without arguments.
    pkg.constructor = [](JavaInstance& self, const JavaArgs& args) {
      self.fields["versionCode"] = args.empty() ? JavaValue(int32_t{0}) : args[0];
    };
    // Returns its argument unchanged, which lets one method exercise several result types. Without
    // arguments it returns an empty value, standing for null.
    pkg.methods["echo"] = [](JavaInstance&, const JavaArgs& a) { return a.empty() ? JavaValue() : a[0]; };
    // A missing argument makes at() throw, and one of another type makes std::get throw. The
    // failure test uses the latter to see a C++ exception surface as a JavaException.
    pkg.methods["join"] = [](JavaInstance&, const JavaArgs& a) {
      std::string out;
      for (const auto& s : std::get<JavaStringArray>(a.at(0))) out += s;
      return JavaValue(JavaString(out));
    };
    pkg.staticMethods["make"] = [](const JavaArgs&) { return JavaValue(JavaRuntime::NewInstance("p.Pkg", {int32_t{7}})); };
    pkg.staticMethods["nothing"] = [](const JavaArgs&) { return JavaValue(JavaString()); };
    pkg.staticFields["NAME"] = JavaString("pkg");
    JavaRuntime::RegisterClass("p.Pkg", pkg);
  }
  void TearDown() override {
    JavaRuntime::Reset();
    App::Reset();
  }
};

TEST_F(JavaBridgeTest, CallsReachTheFakeWithTypedArgumentsAndResults) {
  AndroidJavaObject o("p.Pkg", int32_t{3});
  ASSERT_FALSE(o.IsNull());
  EXPECT_EQ(o.Get<int>("versionCode"), 3);
  EXPECT_EQ(o.Call<int>("echo", 41), 41);
  EXPECT_TRUE(o.Call<bool>("echo", true));
  EXPECT_FLOAT_EQ(o.Call<float>("echo", 1.5f), 1.5f);
  EXPECT_EQ(o.Call<std::string>("echo", "txt"), "txt");
  EXPECT_EQ(o.Call<std::string>("join", JavaStringArray{"a", "b"}), "ab");
  // A null String stays null, or reads as "" when asked as a plain text.
  EXPECT_FALSE(AndroidJavaClass("p.Pkg").CallStatic<JavaString>("nothing").has_value());
  EXPECT_EQ(AndroidJavaClass("p.Pkg").CallStatic<std::string>("nothing"), "");
  EXPECT_EQ(AndroidJavaClass("p.Pkg").GetStatic<std::string>("NAME"), "pkg");
  AndroidJavaObject made = AndroidJavaClass("p.Pkg").CallStatic<AndroidJavaObject>("make");
  EXPECT_EQ(made.Get<int>("versionCode"), 7);

  auto calls = JavaRuntime::Calls("p.Pkg", "echo");
  // The int, bool, float and string echoes make four, in call order, so index 3 is the string one.
  // The join call is filtered out by name.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(std::get<JavaString>(calls[3].args[0]), "txt");
  // Construction is recorded too, and creating o came before the other calls.
  EXPECT_EQ(JavaRuntime::Calls().front().kind, JavaCallKind::New);
}

TEST_F(JavaBridgeTest, FailuresArriveAsJavaException) {
  AndroidJavaObject o("p.Pkg");
  JavaRuntime::FailMember("p.Pkg", "echo", "java.lang.IllegalStateException: boom");
  try {
    o.Call<int>("echo", 1);
    // Reached only if the call above did not throw, which would otherwise let the test pass
    // unnoticed.
    FAIL();
  } catch (const JavaException& e) {
    EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: boom");
  }
  EXPECT_EQ(JavaRuntime::Calls("p.Pkg", "echo").size(), 1u);  // a failed call is still recorded
  JavaRuntime::ClearFailures();
  // The same object works again once the injected failure is cleared, so a failed call leaves it
  // usable.
  EXPECT_EQ(o.Call<int>("echo", 1), 1);

  EXPECT_THROW(o.Call("missing"), JavaException);
  EXPECT_THROW(o.Call<std::string>("join", 1), JavaException);  // the fake's own failure, as a Java one
  EXPECT_THROW(o.Call<int>("echo", "text"), JavaException);  // wrong result type
  EXPECT_THROW(o.Call<int>("echo"), JavaException);          // null into an int
  EXPECT_THROW(AndroidJavaObject("no.Such"), JavaException);
  EXPECT_THROW(AndroidJavaClass("no.Such").CallStatic("x"), JavaException);
  EXPECT_THROW(AndroidJavaObject().Call("echo"), JavaException);  // null object
  EXPECT_THROW(CurrentActivity(), JavaException);                 // no player class
}

TEST_F(JavaBridgeTest, OffAndroidEveryCallIsANoOpWithDefaults) {
  // p.Pkg stays registered, so the defaults below come from the platform check and not from an
  // absent class.
  App::SetPlatform(RuntimePlatform::LinuxPlayer);
  AndroidJavaObject o("p.Pkg", int32_t{3});
  EXPECT_TRUE(o.IsNull());
  EXPECT_EQ(o.Call<int>("echo", 4), 0);
  EXPECT_FALSE(o.Call<bool>("echo", true));
  EXPECT_EQ(o.Call<float>("echo", 1.5f), 0.0f);
  EXPECT_FALSE(o.Call<JavaString>("echo", "x").has_value());
  // On Android this unknown class throws; here the call must return the default before the class
  // is looked up.
  EXPECT_EQ(AndroidJavaClass("no.Such").CallStatic<std::string>("x"), "");
  EXPECT_TRUE(CurrentActivity().IsNull());
  // Even the constructor call must leave no record.
  EXPECT_TRUE(JavaRuntime::Calls().empty());
}

TEST_F(JavaBridgeTest, ReferencesAreCountedUntilDisposed) {
  ASSERT_EQ(JavaRuntime::LiveReferences(), 0);
  {
    AndroidJavaObject a("p.Pkg");
    AndroidJavaObject b = a;
    // Copying takes a second reference to the same instance. Disposing b twice must release just
    // one, leaving a's count of 1.
    EXPECT_EQ(JavaRuntime::LiveReferences(), 2);
    b.Dispose();
    b.Dispose();
    EXPECT_EQ(JavaRuntime::LiveReferences(), 1);
    AndroidJavaObject c = std::move(a);
    // A move hands the reference over, so the count stays at 1 and drops to 0 when c leaves the
    // scope.
    EXPECT_EQ(JavaRuntime::LiveReferences(), 1);
  }
  EXPECT_EQ(JavaRuntime::LiveReferences(), 0);
}

TEST_F(JavaBridgeTest, SharedActivityTakesMethodsFromSeveralFakes) {
  JavaRef act = JavaRuntime::EnsureCurrentActivity();
  // Asking again must return the existing activity; a second instance would split state between
  // the fakes that share it.
  EXPECT_EQ(JavaRuntime::EnsureCurrentActivity(), act);
  JavaRuntime::DefineMethod(kJavaActivityClass, "a", [](JavaInstance&, const JavaArgs&) { return JavaValue(1); });
  JavaRuntime::DefineMethod(kJavaActivityClass, "b", [](JavaInstance&, const JavaArgs&) { return JavaValue(2); });
  AndroidJavaObject activity = CurrentActivity();
  EXPECT_EQ(activity.Ref(), act);
  // The sum is 3 only if defining "b" kept "a", and if methods added after the activity was
  // created are still found on it.
  EXPECT_EQ(activity.Call<int>("a") + activity.Call<int>("b"), 3);
}

}  // namespace
}  // namespace platform
