/*
 * Registers fake Java classes with JavaRuntime that act as the SDK, the current activity, the
 * package manager and the report vendor. Setters or a JSON scenario script one shared State, and
 * the fakes read it when they are called. Direct calls get their value at once from the rules,
 * while invoke and DoSDKInit only queue answers that Tick posts on a later engine pre-step. Queued
 * SDK answers wait until setGameObject has named a receiver. One mutex guards State and is not
 * recursive, so a helper that locks it must be called outside a locked scope.
 */
#include "platform/bridge/sdk_fake.h"

#include <charconv>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/app/app.h"
#include "platform/engine/engine.h"
#include "platform/bridge/java_bridge.h"
#include "platform/base/time.h"

namespace platform {

namespace {

using Key = std::pair<std::string, std::string>;
constexpr const char* kPackageManagerClass = "com.kd.engine.FakePackageManager";
constexpr const char* kPackageInfoClass = "com.kd.engine.FakePackageInfo";
constexpr const char* kH5Object = "H5WebGameManager";

// next counts how often the rule has answered and so picks the value to give, see DirectValue.
struct RuleState {
  SdkDirectRule rule;
  size_t next = 0;
};

// An answer whose text is already built, waiting for its frame, so later changes to the script do
// not alter it. isInit marks the answers that open the afterInit rules once they are sent.
struct Pending {
  int framesLeft = 0;
  bool background = false;
  bool isInit = false;
  std::string target;  // empty: the SDK's answer target
  std::string method;
  std::string text;
};

struct State {
  std::mutex mu;
  // guarded by mu
  std::map<Key, std::vector<RuleState>> direct;
  std::map<Key, std::vector<SdkAnswer>> callbacks;
  std::vector<SdkAnswer> init;
  std::map<Key, std::string> failures;
  std::map<std::string, bool> permissions;
  int32_t versionCode = 1;
  std::string packageName = "com.client.runtime";
  std::optional<std::string> h5Reply;
  int h5Delay = 1;
  // Unset means that the vendor class is not registered at all, see RegisterVendor.
  std::optional<std::string> gl;
  std::vector<SdkCall> calls;
  // Complaints about parameter text that is not a JSON object. ClearCalls leaves them in place.
  std::vector<std::string> contract;
  bool started = false;
  std::string gameObject, method;
  // Rules marked afterInit stay closed while this is 0.
  int initSent = 0;
  int acks = 0;
  bool logOpen = false;
  std::set<std::string> forbidden;
  std::vector<Pending> pending;
  std::vector<std::string> sent;
  // Id of the Tick hook. Install removes the old hook by it, so the id has to survive Reset.
  std::uint64_t preStep = 0;
};

// Allocated once and never deleted, so a fake or thread still running while the process ends finds
// it intact.
State& St() {
  static State* s = new State();
  return *s;
}

// A missing, null or non-String argument reads as the empty text, so callers need not check the
// argument count.
std::string Str(const JavaArgs& a, size_t i) {
  if (i >= a.size()) return std::string();
  if (auto* s = std::get_if<JavaString>(&a[i])) return s->value_or(std::string());
  return std::string();
}

// A ready message goes out as it is. Otherwise result is written as JSON text inside a string, so
// {"code":1} becomes "{\"code\":1}" and the receiver has to parse it a second time; resultMember
// puts a plain JSON value there instead. A module or function named in the answer wins over that
// of the call.
std::string Envelope(const SdkAnswer& a, const std::string& module, const std::string& function) {
  if (a.message) return *a.message;
  nlohmann::ordered_json env;
  env["modulename"] = a.module.empty() ? module : a.module;
  env["methodname"] = a.function.empty() ? function : a.function;
  if (a.resultMember) {
    env["result"] = *a.resultMember;
  } else {
    env["result"] = a.result.dump();
  }
  return env.dump();
}

// Caller holds the lock.
void ScheduleLocked(State& s, const SdkAnswer& a, const std::string& module, const std::string& function,
                    bool isInit) {
  Pending p;
  p.framesLeft = a.delayFrames;
  p.background = a.background;
  p.isInit = isInit;
  p.text = Envelope(a, module, function);
  s.pending.push_back(std::move(p));
}

// Caller holds the lock. Text that is not a JSON object, such as [1], adds a contract line and
// leaves params null, so that only rules with a null match fit. The call is logged all the same.
SdkCall Record(State& s, std::string javaMethod, std::string module, std::string function, std::string params) {
  SdkCall c;
  c.javaMethod = std::move(javaMethod);
  c.module = std::move(module);
  c.function = std::move(function);
  c.paramText = std::move(params);
  c.frame = Time::frameCount();
  if (!c.paramText.empty()) {
    // With exceptions switched off, parse reports bad text as a discarded value instead of
    // throwing.
    c.params = nlohmann::ordered_json::parse(c.paramText, nullptr, false);
    if (c.params.is_discarded() || !c.params.is_object()) {
      s.contract.push_back(c.module + "/" + c.function + ": parameters are not a JSON object: " + c.paramText);
      c.params = nullptr;
    }
  }
  s.calls.push_back(c);
  return c;
}

// Records an SDK call and raises its injected failure.
SdkCall EnterCall(const std::string& javaMethod, const JavaArgs& args) {
  State& s = St();
  std::string failure;
  SdkCall c;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    c = Record(s, javaMethod, Str(args, 0), Str(args, 1), Str(args, 2));
    auto f = s.failures.find({c.module, c.function});
    if (f == s.failures.end()) return c;
    failure = f->second;
  }
  throw JavaException(failure);
}

// A null match fits any parameters. Otherwise each member of match must be present and equal, and
// extra parameters are ignored: {"key":"opid"} fits {"key":"opid","x":1} but not
// {"key":"opgameid"}.
bool Matches(const nlohmann::json& match, const nlohmann::ordered_json& params) {
  if (match.is_null()) return true;
  if (!params.is_object()) return false;
  for (auto it = match.begin(); it != match.end(); ++it) {
    auto p = params.find(it.key());
    // Converting to the sorted json type makes the key order inside nested objects irrelevant.
    if (p == params.end() || nlohmann::json(*p) != it.value()) return false;
  }
  return true;
}

// The first fitting rule decides, even when it has no values or still waits for init; later rules
// are then not tried. A rule with a null match therefore hides those after it.
std::optional<SdkValue> DirectValue(const SdkCall& c) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  auto r = s.direct.find({c.module, c.function});
  if (r == s.direct.end()) return std::nullopt;
  for (auto& rs : r->second) {
    if (!Matches(rs.rule.match, c.params)) continue;
    if (rs.rule.values.empty()) return std::nullopt;
    // A read before init does not advance next, so the first value is still to come afterwards.
    if (rs.rule.afterInit && s.initSent == 0) return std::nullopt;
    // Values are handed out in turn and the last one repeats: {"0", "kd-778899"} gives "0" on the
    // first read and "kd-778899" on the later ones.
    const SdkValue& v = rs.rule.values[std::min(rs.next, rs.rule.values.size() - 1)];
    ++rs.next;
    return v;
  }
  return std::nullopt;
}

std::string AsText(const SdkValue& v) {
  struct V {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    // JSON number text is short: 1.5 gives "1.5", where std::to_string would give "1.500000".
    std::string operator()(float f) const { return nlohmann::json(f).dump(); }
  };
  return std::visit(V{}, v);
}

double AsNumber(const SdkValue& v) {
  struct V {
    double operator()(const std::string& s) const {
      // from_chars reads a leading number and leaves d alone when there is none: "12 GB" gives 12,
      // "WIFI" gives 0.
      double d = 0;
      std::from_chars(s.data(), s.data() + s.size(), d);
      return d;
    }
    double operator()(int32_t i) const { return i; }
    double operator()(bool b) const { return b ? 1 : 0; }
    double operator()(float f) const { return f; }
  };
  return std::visit(V{}, v);
}

SdkValue ValueFromJson(const nlohmann::json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_boolean()) return j.get<bool>();
  // Integers are tested first because is_number() is true for them as well.
  if (j.is_number_integer()) return static_cast<int32_t>(j.get<int64_t>());
  if (j.is_number()) return j.get<float>();
  // Null, lists and objects are kept as their JSON text.
  return j.dump();
}

// A field left out keeps its default. A field of the wrong type, such as text in delayFrames,
// raises a JSON exception that LoadScenario turns into std::invalid_argument.
SdkAnswer AnswerFromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("scenario answer is not an object");
  SdkAnswer a;
  a.delayFrames = j.value("delayFrames", 0);
  a.background = j.value("background", false);
  a.module = j.value("module", "");
  a.function = j.value("function", "");
  if (j.contains("result")) a.result = j["result"];
  if (j.contains("resultMember")) a.resultMember = j["resultMember"];
  if (j.contains("message")) a.message = j["message"].get<std::string>();
  return a;
}

std::vector<SdkAnswer> AnswersFromJson(const nlohmann::json& j) {
  std::vector<SdkAnswer> out;
  if (j.is_null()) return out;
  if (!j.is_array()) throw std::invalid_argument("scenario answers are not a list");
  for (const auto& a : j) out.push_back(AnswerFromJson(a));
  return out;
}

// Posts every due answer whose target is known, in the order they were scheduled.
void Tick() {
  State& s = St();
  std::vector<Pending> due;
  std::string gameObject, method;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    gameObject = s.gameObject;
    method = s.method;
    std::vector<Pending> keep;
    for (auto& p : s.pending) {
      // Counting down comes before the test, so a delay of 0 or 1 goes out on the next tick and a
      // delay of 3 on the third. Without a receiver the count rests at 0 and the answer stays
      // queued.
      if (p.framesLeft > 0) --p.framesLeft;
      const bool targetKnown = !p.target.empty() || !gameObject.empty();
      if (p.framesLeft <= 0 && targetKnown) {
        // Counted before the message is posted, so afterInit rules are already open when the
        // receiver handles it.
        if (p.isInit) ++s.initSent;
        s.sent.push_back(p.text);
        due.push_back(std::move(p));
      } else {
        keep.push_back(std::move(p));
      }
    }
    s.pending.swap(keep);
  }
  // Posting waits until the lock is released, so code reached from PostMessage may call the fake
  // SDK, which takes the same lock.
  for (auto& p : due) {
    std::string target = p.target.empty() ? gameObject : p.target;
    std::string m = p.target.empty() ? method : p.method;
    if (p.background) {
      std::thread t([target, m, text = p.text] { Engine::PostMessage(target, m, std::string(text)); });
      // Joining at once keeps the posts in scheduled order although this one comes from another
      // thread.
      t.join();
    } else {
      Engine::PostMessage(target, m, std::string(p.text));
    }
  }
}

// Without a version the class itself is absent, so using it raises JavaException as for any
// unknown class. The text is copied into the fake and stays fixed until the class is registered
// again.
void RegisterVendor(const std::optional<std::string>& gl) {
  if (!gl) {
    JavaRuntime::UnregisterClass(kReportVendorClass);
    return;
  }
  JavaClassDef vendor;
  vendor.staticMethods["getInstance"] = [](const JavaArgs&) {
    return JavaValue(JavaRuntime::NewInstance(kReportVendorClass));
  };
  std::string text = *gl;
  vendor.methods["getGLESVersion"] = [text](JavaInstance&, const JavaArgs&) { return JavaValue(JavaString(text)); };
  JavaRuntime::RegisterClass(kReportVendorClass, std::move(vendor));
}

// Each variant converts to its own Java type, because FromJava raises ClassCastException for a
// value of another type. With no value the answer is "", 0, false or 0. A scripted "408" reads as
// "408", 408 and true, and 1.9 read through invokeInt gives 1.
JavaValue Direct(const std::string& javaMethod, const JavaArgs& args) {
  SdkCall c = EnterCall(javaMethod, args);
  std::optional<SdkValue> v = DirectValue(c);
  if (javaMethod == "invokeString") return JavaString(v ? AsText(*v) : std::string());
  if (javaMethod == "invokeInt") return static_cast<int32_t>(v ? AsNumber(*v) : 0);
  if (javaMethod == "invokeBool") return v ? AsNumber(*v) != 0 : false;
  return static_cast<float>(v ? AsNumber(*v) : 0);
}

// Takes the lock itself, so a fake must call it before locking State. The detail goes into
// paramText unparsed and can add no contract line.
void RecordActivity(const std::string& javaMethod, std::string detail) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  SdkCall c;
  c.javaMethod = javaMethod;
  c.paramText = std::move(detail);
  c.frame = Time::frameCount();
  s.calls.push_back(std::move(c));
}

}  // namespace

// May be called again: registering replaces the earlier fakes, and the script in State is left as
// it is, so rules can be set before or after.
void FakeSdk::Install() {
  State& s = St();
  JavaClassDef sdk;
  sdk.staticMethods["setGameObject"] = [](const JavaArgs& a) {
    State& st = St();
    std::lock_guard<std::mutex> lock(st.mu);
    Record(st, "setGameObject", "", "", "");
    // From here on Tick can deliver, including answers that were queued before a receiver was
    // known.
    st.gameObject = Str(a, 0);
    st.method = Str(a, 1);
    return JavaValue();
  };
  sdk.staticMethods["setReceiveCallBack"] = [](const JavaArgs&) {
    State& st = St();
    std::lock_guard<std::mutex> lock(st.mu);
    Record(st, "setReceiveCallBack", "", "", "");
    ++st.acks;
    return JavaValue();
  };
  sdk.staticMethods["invoke"] = [](const JavaArgs& a) {
    // EnterCall may throw, and then no answer is queued. Each call that gets through queues the
    // whole list again; a function without a list is only logged.
    SdkCall c = EnterCall("invoke", a);
    State& st = St();
    std::lock_guard<std::mutex> lock(st.mu);
    auto r = st.callbacks.find({c.module, c.function});
    if (r != st.callbacks.end())
      for (const auto& answer : r->second) ScheduleLocked(st, answer, c.module, c.function, false);
    return JavaValue();
  };
  for (const char* m : {"invokeString", "invokeInt", "invokeBool", "invokeFloat"}) {
    // The lambda outlives the loop, so it takes its own copy of the name.
    std::string name = m;
    sdk.staticMethods[name] = [name](const JavaArgs& a) { return Direct(name, a); };
  }
  sdk.staticMethods["openLog"] = [](const JavaArgs& a) {
    State& st = St();
    std::lock_guard<std::mutex> lock(st.mu);
    Record(st, "openLog", "", "", "");
    auto* b = a.empty() ? nullptr : std::get_if<bool>(&a[0]);
    // Anything but a true boolean, a missing argument included, counts as closed.
    st.logOpen = b && *b;
    return JavaValue();
  };
  sdk.staticMethods["forbidMoudle"] = [](const JavaArgs& a) {
    State& st = St();
    std::lock_guard<std::mutex> lock(st.mu);
    Record(st, "forbidMoudle", Str(a, 0), "", "");
    st.forbidden.insert(Str(a, 0));
    return JavaValue();
  };
  JavaRuntime::RegisterClass(kSDKClass, std::move(sdk));

  // The activity.
  JavaRuntime::EnsureCurrentActivity();
  JavaRuntime::DefineMethod(kJavaActivityClass, "DoSDKInit", [](JavaInstance&, const JavaArgs&) {
    State& st = St();
    std::lock_guard<std::mutex> lock(st.mu);
    Record(st, "DoSDKInit", "", "", "");
    st.started = true;
    // These count as init answers even when they carry another module or function name.
    for (const auto& answer : st.init) ScheduleLocked(st, answer, "platform", "init", true);
    return JavaValue();
  });
  JavaRuntime::DefineMethod(kJavaActivityClass, "checkPermission", [](JavaInstance&, const JavaArgs& a) {
    // The permissions are logged as one text joined by commas, so A and B give "A,B".
    std::string all;
    if (!a.empty())
      if (auto* arr = std::get_if<JavaStringArray>(&a[0]))
        for (const auto& p : *arr) all += (all.empty() ? "" : ",") + p;
    RecordActivity("checkPermission", all);
    return JavaValue();
  });
  JavaRuntime::DefineMethod(kJavaActivityClass, "hasPermission", [](JavaInstance&, const JavaArgs& a) {
    RecordActivity("hasPermission", Str(a, 0));
    State& st = St();
    std::lock_guard<std::mutex> lock(st.mu);
    auto p = st.permissions.find(Str(a, 0));
    // A permission that was not set counts as denied.
    return JavaValue(p != st.permissions.end() && p->second);
  });
  JavaRuntime::DefineMethod(kJavaActivityClass, "getPackageName", [](JavaInstance&, const JavaArgs&) {
    State& st = St();
    std::lock_guard<std::mutex> lock(st.mu);
    return JavaValue(JavaString(st.packageName));
  });
  JavaRuntime::DefineMethod(kJavaActivityClass, "getPackageManager", [](JavaInstance&, const JavaArgs&) {
    return JavaValue(JavaRuntime::NewInstance(kPackageManagerClass));
  });
  JavaClassDef pm;
  pm.methods["getPackageInfo"] = [](JavaInstance&, const JavaArgs& a) {
    JavaRef info = JavaRuntime::NewInstance(kPackageInfoClass);
    State& st = St();
    std::lock_guard<std::mutex> lock(st.mu);
    // Only the configured package exists. Throwing here also releases the lock, since lock_guard
    // unlocks on the way out.
    if (Str(a, 0) != st.packageName) throw JavaException("android.content.pm.PackageManager$NameNotFoundException: " + Str(a, 0));
    info->fields["versionCode"] = st.versionCode;
    return JavaValue(info);
  };
  JavaRuntime::RegisterClass(kPackageManagerClass, std::move(pm));
  JavaRuntime::RegisterClass(kPackageInfoClass, JavaClassDef{});
  JavaRuntime::DefineMethod(kJavaActivityClass, "openApplication", [](JavaInstance&, const JavaArgs& a) {
    RecordActivity("openApplication", Str(a, 0));
    return JavaValue();
  });
  JavaRuntime::DefineMethod(kJavaActivityClass, "exit", [](JavaInstance&, const JavaArgs&) {
    RecordActivity("exit", "");
    App::Quit(0);
    return JavaValue();
  });
  JavaRuntime::DefineMethod(kJavaActivityClass, "OpenH5WebGame", [](JavaInstance&, const JavaArgs& a) {
    // An argument that is missing or not an int is logged as "?", so a call with a wrong second
    // number reads like "a|10|?|b".
    auto num = [&](size_t i) {
      auto* v = i < a.size() ? std::get_if<int32_t>(&a[i]) : nullptr;
      return v ? std::to_string(*v) : std::string("?");
    };
    RecordActivity("OpenH5WebGame", Str(a, 0) + "|" + num(1) + "|" + num(2) + "|" + Str(a, 3));
    State& st = St();
    std::lock_guard<std::mutex> lock(st.mu);
    // The reply names its own target and method, so unlike an SDK answer it does not wait for
    // setGameObject.
    if (st.h5Reply) {
      Pending p;
      p.framesLeft = st.h5Delay;
      p.target = kH5Object;
      p.method = "CallBack";
      p.text = *st.h5Reply;
      st.pending.push_back(std::move(p));
    }
    return JavaValue();
  });

  // The version is copied out first so that RegisterVendor runs without the State lock.
  std::optional<std::string> gl;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    gl = s.gl;
  }
  RegisterVendor(gl);
  // The old hook goes before the new one is added; with two hooks Tick would run twice per step
  // and delays would pass twice as fast.
  Engine::RemovePreStep(s.preStep);
  s.preStep = Engine::AddPreStep(&Tick);
}

// Clears the script, the log and the queue, but leaves the registered Java classes and the Tick
// hook in place. preStep is kept so that the next Install can still remove that hook.
void FakeSdk::Reset() {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  std::uint64_t preStep = s.preStep;
  s.direct.clear();
  s.callbacks.clear();
  s.init.clear();
  s.failures.clear();
  s.permissions.clear();
  s.versionCode = 1;
  s.packageName = "com.client.runtime";
  s.h5Reply.reset();
  s.h5Delay = 1;
  s.gl.reset();
  s.calls.clear();
  s.contract.clear();
  s.started = false;
  s.gameObject.clear();
  s.method.clear();
  s.initSent = 0;
  s.acks = 0;
  s.logOpen = false;
  s.forbidden.clear();
  s.pending.clear();
  s.sent.clear();
  s.preStep = preStep;
}

// A replaced rule keeps its place in the order and starts again at its first value. A new match
// goes to the end, where any earlier rule that also fits wins over it.
void FakeSdk::SetDirect(const std::string& module, const std::string& function, SdkDirectRule rule) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  auto& rules = s.direct[{module, function}];
  // A rule for the same match replaces the earlier one.
  for (auto& r : rules) {
    if (r.rule.match == rule.match) {
      r = RuleState{std::move(rule), 0};
      return;
    }
  }
  rules.push_back(RuleState{std::move(rule), 0});
}

// Replaces the list for later invokes. Answers already queued still go out with their old text.
void FakeSdk::OnInvoke(const std::string& module, const std::string& function, std::vector<SdkAnswer> answers) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.callbacks[{module, function}] = std::move(answers);
}

// The list is read when DoSDKInit runs, so it has to be set before that call.
void FakeSdk::OnInit(std::vector<SdkAnswer> answers) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.init = std::move(answers);
}

// Holds for each later call of this function until Reset; loading a scenario does not lift it.
void FakeSdk::FailCall(const std::string& module, const std::string& function, std::string message) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.failures[{module, function}] = std::move(message);
}

// Queues an answer that no call asked for. Only one named platform/init counts as an init answer
// here and so opens the afterInit rules when sent.
void FakeSdk::Schedule(SdkAnswer answer) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  const bool isInit = answer.module == "platform" && answer.function == "init";
  ScheduleLocked(s, answer, answer.module, answer.function, isInit);
}

// Everything is parsed into local lists before the lock is taken, so a malformed scenario throws
// and leaves the present script untouched. On success the init, direct and callback lists are
// replaced as a whole, while failures, permissions, the log and the queue stay.
void FakeSdk::LoadScenario(const nlohmann::json& scenario) {
  if (!scenario.is_object()) throw std::invalid_argument("scenario is not a JSON object");
  try {
    std::vector<SdkAnswer> init = AnswersFromJson(scenario.value("init", nlohmann::json()));
    std::map<Key, std::vector<RuleState>> direct;
    for (const auto& d : scenario.value("direct", nlohmann::json::array())) {
      SdkDirectRule rule;
      rule.match = d.value("match", nlohmann::json());
      rule.afterInit = d.value("afterInit", false);
      for (const auto& v : d.at("values")) rule.values.push_back(ValueFromJson(v));
      // Unlike in SetDirect, rules with an equal match are all kept, and the first of them
      // decides.
      direct[{d.at("module").get<std::string>(), d.at("function").get<std::string>()}].push_back({rule, 0});
    }
    std::map<Key, std::vector<SdkAnswer>> callbacks;
    for (const auto& c : scenario.value("callbacks", nlohmann::json::array()))
      callbacks[{c.at("module").get<std::string>(), c.at("function").get<std::string>()}] =
          AnswersFromJson(c.at("answers"));
    State& s = St();
    std::lock_guard<std::mutex> lock(s.mu);
    s.init = std::move(init);
    s.direct = std::move(direct);
    s.callbacks = std::move(callbacks);
  } catch (const nlohmann::json::exception& e) {
    throw std::invalid_argument(std::string("malformed scenario: ") + e.what());
  }
}

void FakeSdk::LoadScenarioFile(const std::string& path) {
  std::ifstream f(path);
  if (!f) throw std::invalid_argument("cannot read scenario " + path);
  // Parsing without exceptions lets the error below name the path.
  nlohmann::json j = nlohmann::json::parse(f, nullptr, false);
  if (j.is_discarded()) throw std::invalid_argument("scenario " + path + " is not JSON");
  LoadScenario(j);
}

// Variant 1 gives the disk sizes as plain digits, any other variant as text such as "12 GB"; the
// rest is the same.
nlohmann::json FakeSdk::DefaultScenario(int variant) {
  nlohmann::json deviceInfo = {
      {"net_type", "WIFI"},          {"net_operator", "Example Mobile"},
      {"language", "de"},            {"jailbreak", "0"},
      {"is_vpn", "0"},               {"is_notify", "1"},
      {"phone_number", "15550100"},  {"resolution", "1080*2400"},
      {"available_disk_size", variant == 1 ? "1234567890" : "12 GB"},
      {"available_mem_size", "2048"}, {"total_disk_size", variant == 1 ? "64000000000" : "64 GB"},
      {"total_mem_size", "6144"}};
  auto direct = [](const char* m, const char* f, nlohmann::json values, nlohmann::json match = nullptr,
                   bool afterInit = false) {
    return nlohmann::json{{"module", m}, {"function", f}, {"values", values}, {"match", match}, {"afterInit", afterInit}};
  };
  // With a receiver known, the init answer goes out on the third tick after DoSDKInit, and until
  // then both keldor getValue rules read as "". Rules that list "0" first answer "0" once and the
  // id from then on.
  return nlohmann::json{
      {"init", {{{"delayFrames", 3}, {"result", {{"code", 1}}}}}},
      {"direct",
       {direct("config", "getValue", {"408"}, {{"key", "kd_game_id"}}),
        direct("keldor", "getValue", {"2150"}, {{"key", "opid"}}, true),
        direct("keldor", "getValue", {"1689"}, {{"key", "opgameid"}}, true),
        direct("tools", "getVersionName", {"1.0.0"}), direct("tools", "getCountry", {"DE"}),
        direct("stats", "getDeviceInfo", {deviceInfo.dump()}),
        direct("tools", "getDeviceInfo", {"0", "dev-0a1b2c3d"}), direct("tools", "getKeldorId", {"0", "kd-778899"}),
        direct("tools", "getShuMeiId", {"0", "sm-445566"}), direct("collectsdk", "getClientId", {"0", "cl-112233"}),
        direct("collectsdk", "getFingerprintId", {"0", "fp-990011"})}},
      {"callbacks",
       {{{"module", "tools"},
         {"function", "getClientIPInfoJson"},
         {"answers",
          {{{"delayFrames", 2},
            {"result", {{"code", 1}, {"data", {{"data", {{"ip", "192.0.2.10"}, {"country", "DE"}}}}}}}}}}},
        {{"module", "advert"},
         {"function", "getCampaign"},
         {"answers", {{{"delayFrames", 2}, {"result", {{"code", 1}, {"data", "c1"}}}}}}}}}};
}

void FakeSdk::SetPermission(const std::string& permission, bool granted) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.permissions[permission] = granted;
}

void FakeSdk::SetVersionCode(int32_t versionCode) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.versionCode = versionCode;
}

void FakeSdk::SetPackageName(std::string name) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.packageName = std::move(name);
}

// Both values are read when OpenH5WebGame is called, so replies already queued do not change. With
// nullopt that call is only logged.
void FakeSdk::SetH5Reply(std::optional<std::string> reply, int delayFrames) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.h5Reply = std::move(reply);
  s.h5Delay = delayFrames;
}

// The version is stored for a later Install and also registered at once, so the two may be called
// in either order.
void FakeSdk::SetGLESVersion(std::optional<std::string> version) {
  {
    State& s = St();
    std::lock_guard<std::mutex> lock(s.mu);
    s.gl = version;
  }
  RegisterVendor(version);
}

std::vector<SdkCall> FakeSdk::Calls() {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.calls;
}

// Calls logged without a module and function, such as those on the activity, are found with two
// empty strings.
std::vector<SdkCall> FakeSdk::Calls(const std::string& module, const std::string& function) {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  std::vector<SdkCall> out;
  for (const auto& c : s.calls)
    if (c.module == module && c.function == function) out.push_back(c);
  return out;
}

void FakeSdk::ClearCalls() {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  s.calls.clear();
}

std::vector<std::string> FakeSdk::ContractFailures() {
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.contract;
}

// The getter returns a copy made under the lock, so a caller may keep it while the fake goes on
// changing.
#define FAKE_SDK_GETTER(type, name, member) \
  type FakeSdk::name() {                    \
    State& s = St();                        \
    std::lock_guard<std::mutex> lock(s.mu); \
    return s.member;                        \
  }
FAKE_SDK_GETTER(bool, Started, started)
FAKE_SDK_GETTER(std::string, GameObject, gameObject)
FAKE_SDK_GETTER(std::string, Method, method)
FAKE_SDK_GETTER(int, InitAnswersSent, initSent)
FAKE_SDK_GETTER(int, ReceiveCallBackAcks, acks)
FAKE_SDK_GETTER(bool, LogOpen, logOpen)
FAKE_SDK_GETTER(std::set<std::string>, ForbiddenModules, forbidden)
FAKE_SDK_GETTER(std::vector<std::string>, SentMessages, sent)
#undef FAKE_SDK_GETTER

int FakeSdk::PendingAnswers() {
  // Includes answers whose delay has run out but whose receiver is not known yet.
  State& s = St();
  std::lock_guard<std::mutex> lock(s.mu);
  return static_cast<int>(s.pending.size());
}

}  // namespace platform
