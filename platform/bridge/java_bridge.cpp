/*
 * Imitates the Java side of an Android bridge with an in-process registry of class definitions
 * whose methods are C++ functions. Operations on AndroidJavaObject and AndroidJavaClass first
 * check JavaAvailable, then pass through Enter, which logs the call and raises any injected
 * failure, before the fake member is looked up and run. JavaRuntime is the control side: it
 * registers classes, injects failures and reads the log. All of it shares one mutex-guarded
 * Runtime, and the lock is released before a fake runs, so a fake may use the bridge itself.
 */
#include "platform/bridge/java_bridge.h"

#include <atomic>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/app/app.h"

namespace platform {

namespace {

// A definition is not changed once it is in `classes`: writers build a new one and swap the
// pointer, so code that copied the pointer under the lock can go on reading without it. The lock
// covers the registry, not the fields of instances.
struct Runtime {
  std::mutex mu;
  // guarded by mu
  std::map<std::string, std::shared_ptr<JavaClassDef>> classes;
  // Keyed by class and member name; a constructor's member name is "<init>".
  std::map<std::pair<std::string, std::string>, std::string> failures;
  std::vector<JavaCall> calls;
};

Runtime& R() {
  static Runtime* r = new Runtime();  // never destroyed: bridge calls may come during exit
  return *r;
}

// Counts the AndroidJavaObject handles that hold a reference, not the instances: two handles to
// one instance count as 2, and a JavaRef held elsewhere counts as 0.
std::atomic<int> g_liveRefs{0};

constexpr const char* kInit = "<init>";

// Records the call, then raises an injected failure. Returns the class (null when unknown).
std::shared_ptr<JavaClassDef> Enter(JavaCallKind kind, const std::string& cls, const std::string& member,
                                    const JavaArgs& args) {
  std::shared_ptr<JavaClassDef> def;
  std::string failure;
  bool failed = false;
  {
    Runtime& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    // Logged before any check, so calls that go on to fail, or that name an unknown class, also
    // show up in Calls.
    r.calls.push_back(JavaCall{kind, cls, member, args});
    auto c = r.classes.find(cls);
    // Sharing ownership keeps the definition alive for the caller even if the class is replaced or
    // unregistered meanwhile.
    if (c != r.classes.end()) def = c->second;
    auto f = r.failures.find({cls, member});
    if (f != r.failures.end()) {
      failed = true;
      failure = f->second;
    }
  }
  // Thrown after the lock is released. The caller checks for a null class only later, so an
  // injected failure wins over ClassNotFoundException.
  if (failed) throw JavaException(failure);
  return def;
}

[[noreturn]] void NoClass(const std::string& cls) {
  throw JavaException("java.lang.ClassNotFoundException: " + cls);
}

std::shared_ptr<JavaClassDef> Require(std::shared_ptr<JavaClassDef> def, const std::string& cls) {
  if (!def) NoClass(cls);
  return def;
}

// A fake that fails with anything but JavaException still fails as Java code
// would: with a Java exception.
template <typename F>
auto RunFake(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const JavaException&) {
    throw;
  } catch (const std::exception& e) {
    throw JavaException(std::string("java.lang.RuntimeException: ") + e.what());
  }
}

JavaRef MakeInstance(const std::shared_ptr<JavaClassDef>& def, const std::string& cls, const JavaArgs& args) {
  auto inst = std::make_shared<JavaInstance>(cls);
  // A definition without a constructor acts like a Java class with only the default one: no
  // arguments succeed, any argument is a NoSuchMethodError.
  if (def->constructor) {
    RunFake([&] {
      def->constructor(*inst, args);
      return 0;
    });
  } else if (!args.empty()) {
    throw JavaException("java.lang.NoSuchMethodError: " + cls + ".<init> with " + std::to_string(args.size()) +
                        " arguments");
  }
  return inst;
}

}  // namespace

// The gate for the bridge operations below: elsewhere than on Android they return an empty result
// and log nothing. The JavaRuntime functions do not check it.
bool JavaAvailable() { return App::platform() == RuntimePlatform::Android; }

namespace java_detail {
JavaValue ToJava(const AndroidJavaObject& o) {
  // A null handle becomes the plain null value rather than an object value holding an empty
  // reference.
  if (o.IsNull()) return std::monostate{};
  return o.Ref();
}
}  // namespace java_detail

// --- AndroidJavaObject ------------------------------------------------------

AndroidJavaObject AndroidJavaObject::FromRef(JavaRef ref) {
  AndroidJavaObject o;
  o.ref_ = std::move(ref);
  // Each handle that gains a reference adds one here or in a copy, and Dispose takes it away
  // again. A new way to fill `ref_` has to keep this balance.
  if (o.ref_) g_liveRefs.fetch_add(1);
  return o;
}

AndroidJavaObject::AndroidJavaObject(const AndroidJavaObject& other) : ref_(other.ref_) {
  if (ref_) g_liveRefs.fetch_add(1);
}

// The reference changes hands and the source ends up null, so the live count stays the same.
AndroidJavaObject::AndroidJavaObject(AndroidJavaObject&& other) noexcept : ref_(std::move(other.ref_)) {
  other.ref_.reset();
}

AndroidJavaObject& AndroidJavaObject::operator=(const AndroidJavaObject& other) {
  // Without this test, self-assignment would dispose of the very reference it is about to copy.
  if (this != &other) {
    Dispose();
    ref_ = other.ref_;
    if (ref_) g_liveRefs.fetch_add(1);
  }
  return *this;
}

AndroidJavaObject& AndroidJavaObject::operator=(AndroidJavaObject&& other) noexcept {
  if (this != &other) {
    Dispose();
    ref_ = std::move(other.ref_);
    other.ref_.reset();
  }
  return *this;
}

AndroidJavaObject::~AndroidJavaObject() { Dispose(); }

void AndroidJavaObject::Dispose() {
  // The test makes a second Dispose, or the destructor after an explicit one, do nothing, so the
  // count drops once per reference.
  if (ref_) {
    ref_.reset();
    g_liveRefs.fetch_sub(1);
  }
}

std::string AndroidJavaObject::ClassName() const { return ref_ ? ref_->ClassName() : std::string(); }

AndroidJavaObject AndroidJavaObject::Construct(const std::string& className, const JavaArgs& args) {
  if (!JavaAvailable()) return AndroidJavaObject();
  auto def = Require(Enter(JavaCallKind::New, className, kInit, args), className);
  return FromRef(MakeInstance(def, className, args));
}

// An empty optional means there is no Java here; a Java null comes back as a present value holding
// monostate.
std::optional<JavaValue> AndroidJavaObject::CallRaw(const std::string& method, const JavaArgs& args) const {
  if (!JavaAvailable()) return std::nullopt;
  // Thrown before Enter, so a call on a null handle is not logged.
  if (!ref_) throw JavaException("java.lang.NullPointerException: " + method);
  auto def = Enter(JavaCallKind::Call, ref_->ClassName(), method, args);
  if (!def) NoClass(ref_->ClassName());
  auto m = def->methods.find(method);
  if (m == def->methods.end()) throw JavaException("java.lang.NoSuchMethodError: " + ref_->ClassName() + "." + method);
  // The local `def` owns the function being run, so a fake may redefine or unregister its own
  // class while it executes.
  return RunFake([&] { return m->second(*ref_, args); });
}

std::optional<JavaValue> AndroidJavaObject::GetRaw(const std::string& field) const {
  if (!JavaAvailable()) return std::nullopt;
  if (!ref_) throw JavaException("java.lang.NullPointerException: " + field);
  // Called for the log and the injected failure only. The returned class is ignored because the
  // fields live in the instance, so they stay readable after the class is unregistered.
  Enter(JavaCallKind::Get, ref_->ClassName(), field, {});
  auto f = ref_->fields.find(field);
  if (f == ref_->fields.end()) throw JavaException("java.lang.NoSuchFieldError: " + field);
  return f->second;
}

void AndroidJavaObject::SetRaw(const std::string& field, const JavaValue& value) const {
  if (!JavaAvailable()) return;
  if (!ref_) throw JavaException("java.lang.NullPointerException: " + field);
  Enter(JavaCallKind::Set, ref_->ClassName(), field, {value});
  // Creates the field when it is absent, whereas GetRaw throws for an unknown one.
  ref_->fields[field] = value;
}

// --- AndroidJavaClass -------------------------------------------------------

std::optional<JavaValue> AndroidJavaClass::CallStaticRaw(const std::string& method, const JavaArgs& args) const {
  if (!JavaAvailable()) return std::nullopt;
  auto def = Require(Enter(JavaCallKind::CallStatic, className_, method, args), className_);
  auto m = def->staticMethods.find(method);
  if (m == def->staticMethods.end()) throw JavaException("java.lang.NoSuchMethodError: " + className_ + "." + method);
  return RunFake([&] { return m->second(args); });
}

std::optional<JavaValue> AndroidJavaClass::GetStaticRaw(const std::string& field) const {
  if (!JavaAvailable()) return std::nullopt;
  Require(Enter(JavaCallKind::GetStatic, className_, field, {}), className_);
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  // Looked up again under the lock, so the value comes from the definition current now. The class
  // may have gone since Enter returned, hence the second check.
  auto c = r.classes.find(className_);
  if (c == r.classes.end()) NoClass(className_);
  auto f = c->second->staticFields.find(field);
  if (f == c->second->staticFields.end()) throw JavaException("java.lang.NoSuchFieldError: " + field);
  return f->second;
}

void AndroidJavaClass::SetStaticRaw(const std::string& field, const JavaValue& value) const {
  if (!JavaAvailable()) return;
  Require(Enter(JavaCallKind::SetStatic, className_, field, {value}), className_);
  // Takes the mutex itself, which works because Enter has already let go of it; std::mutex cannot
  // be locked twice by one thread.
  JavaRuntime::PutStaticField(className_, field, value);
}

AndroidJavaObject CurrentActivity() {
  return AndroidJavaClass(kJavaPlayerClass).GetStatic<AndroidJavaObject>(kJavaCurrentActivityField);
}

// --- JavaRuntime ------------------------------------------------------------

void JavaRuntime::RegisterClass(const std::string& name, JavaClassDef def) {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  // Replaces the whole definition, methods and static fields included; a call already under way
  // finishes with the old one.
  r.classes[name] = std::make_shared<JavaClassDef>(std::move(def));
}

void JavaRuntime::UnregisterClass(const std::string& name) {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  // Existing instances survive, but a later method call on them fails with ClassNotFoundException.
  r.classes.erase(name);
}

bool JavaRuntime::HasClass(const std::string& name) {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.classes.count(name) != 0;
}

void JavaRuntime::DefineMethod(const std::string& className, const std::string& method, JavaMethod fn) {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  // Creates an empty slot for an unknown class, so a method can be defined without RegisterClass.
  // A known class is copied first, because a running call may be reading the old definition.
  auto& slot = r.classes[className];
  auto def = slot ? std::make_shared<JavaClassDef>(*slot) : std::make_shared<JavaClassDef>();
  def->methods[method] = std::move(fn);
  slot = std::move(def);
}

void JavaRuntime::DefineStaticMethod(const std::string& className, const std::string& method,
                                     JavaStaticMethod fn) {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  // Same copy and swap as DefineMethod, for the static table.
  auto& slot = r.classes[className];
  auto def = slot ? std::make_shared<JavaClassDef>(*slot) : std::make_shared<JavaClassDef>();
  def->staticMethods[method] = std::move(fn);
  slot = std::move(def);
}

// Repeated calls return the same activity as long as the static field holds a non-null object;
// otherwise a new instance is made and stored there.
JavaRef JavaRuntime::EnsureCurrentActivity() {
  if (!HasClass(kJavaActivityClass)) RegisterClass(kJavaActivityClass, JavaClassDef{});
  {
    Runtime& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    auto c = r.classes.find(kJavaPlayerClass);
    if (c != r.classes.end()) {
      auto f = c->second->staticFields.find(kJavaCurrentActivityField);
      if (f != c->second->staticFields.end())
        if (auto* ref = std::get_if<JavaRef>(&f->second); ref && *ref) return *ref;
    }
  }
  // The block above has ended and released the mutex, which NewInstance, HasClass and
  // PutStaticField each lock for themselves.
  JavaRef activity = NewInstance(kJavaActivityClass);
  if (!HasClass(kJavaPlayerClass)) RegisterClass(kJavaPlayerClass, JavaClassDef{});
  PutStaticField(kJavaPlayerClass, kJavaCurrentActivityField, activity);
  return activity;
}

// Bypasses Enter and the platform check: the creation is not logged, an injected "<init>" failure
// does not apply, and it works on any platform.
JavaRef JavaRuntime::NewInstance(const std::string& className, const JavaArgs& args) {
  std::shared_ptr<JavaClassDef> def;
  {
    Runtime& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    auto c = r.classes.find(className);
    if (c != r.classes.end()) def = c->second;
  }
  if (!def) NoClass(className);
  return MakeInstance(def, className, args);
}

void JavaRuntime::PutStaticField(const std::string& className, const std::string& field, JavaValue value) {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  auto c = r.classes.find(className);
  // Unlike DefineMethod, an unknown class is an error here and is not created.
  if (c == r.classes.end()) NoClass(className);
  // Copy on write: a fake running outside the lock may still hold the old definition.
  auto def = std::make_shared<JavaClassDef>(*c->second);
  def->staticFields[field] = std::move(value);
  c->second = std::move(def);
}

void JavaRuntime::FailMember(const std::string& className, const std::string& member, std::string message) {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  // Stays in force for every matching call until cleared, and a second message replaces the first.
  // The class need not be registered.
  r.failures[{className, member}] = std::move(message);
}

void JavaRuntime::ClearFailure(const std::string& className, const std::string& member) {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  r.failures.erase({className, member});
}

void JavaRuntime::ClearFailures() {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  r.failures.clear();
}

std::vector<JavaCall> JavaRuntime::Calls() {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.calls;
}

// Matches on names alone, in call order, so an instance method, a static method and a field of the
// same name come back together; `kind` tells them apart.
std::vector<JavaCall> JavaRuntime::Calls(const std::string& className, const std::string& member) {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  std::vector<JavaCall> out;
  for (const auto& c : r.calls)
    if (c.className == className && c.member == member) out.push_back(c);
  return out;
}

void JavaRuntime::ClearCalls() {
  Runtime& r = R();
  std::lock_guard<std::mutex> lock(r.mu);
  r.calls.clear();
}

int JavaRuntime::LiveReferences() { return g_liveRefs.load(); }

// The live count is left alone, since handles that still exist will each subtract one when they
// are disposed.
void JavaRuntime::Reset() {
  Runtime& r = R();
  std::map<std::string, std::shared_ptr<JavaClassDef>> old;  // destroyed outside the lock
  std::vector<JavaCall> oldCalls;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    // Freeing definitions destroys the fakes and whatever they captured. A destructor that called
    // back into JavaRuntime would block if the lock were still held.
    old.swap(r.classes);
    oldCalls.swap(r.calls);
    r.failures.clear();
  }
}

// Strings are quoted, so the text "null" differs from a null string; quotes inside a string are
// not escaped.
std::string ToString(const JavaValue& v) {
  struct V {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(float f) const {
      std::ostringstream s;
      // The classic locale keeps the decimal point a '.', whatever the global locale is.
      s.imbue(std::locale::classic());
      s << f;
      return s.str();
    }
    std::string operator()(const JavaString& s) const { return s ? "\"" + *s + "\"" : "null"; }
    std::string operator()(const JavaStringArray& a) const {
      std::string out = "[";
      // The comma goes before every element but the first: a and b give ["a","b"], and an empty
      // array gives [].
      for (size_t i = 0; i < a.size(); ++i) out += (i ? ",\"" : "\"") + a[i] + "\"";
      return out + "]";
    }
    std::string operator()(const JavaRef& o) const { return o ? "<object " + o->ClassName() + ">" : "null"; }
  };
  return std::visit(V{}, v);
}

}  // namespace platform
