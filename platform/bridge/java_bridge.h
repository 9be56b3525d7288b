// The engine's Java bridge: objects made with a Java class's constructor, static
// calls and static fields of a named class, calls and fields on an object.
//
// The Java side does not exist here. Its classes are fakes that tests (and the
// headless runner) register with JavaRuntime; the system code only ever uses
// AndroidJavaClass and AndroidJavaObject, exactly as it would on a device.
//
// Android only: while the platform id is not Android every call on the bridge
// does nothing, touches no fake, records nothing, and returns its default
// (void, false, 0, 0.0f, a null String, a null object).
//
// Failures of the Java side (no such class, method or field, a null object, a
// wrong result type, an exception thrown by the fake) arrive as one C++
// exception type, JavaException, whose what() is the Java message.
//
// Thread-safety: every operation may be called from any thread. The runtime's
// registry, call log and failure table are guarded by one mutex that is never
// held while a fake's code runs, so fakes may call back into the bridge. A
// JavaInstance's own fields are not guarded; fakes that are called from
// several threads guard their own state.
//
// Ownership: an AndroidJavaObject holds one reference to its Java object until
// Dispose() or destruction; copies hold a reference each. JavaRuntime counts the
// references held on the C++ side so tests can check that none leak.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

// A Java exception that reached the C++ side. what() is the Java message.
class JavaException : public std::runtime_error {
 public:
  explicit JavaException(const std::string& message) : std::runtime_error(message) {}
};

class JavaInstance;

// A Java String, which may be null.
using JavaString = std::optional<std::string>;
using JavaStringArray = std::vector<std::string>;
using JavaRef = std::shared_ptr<JavaInstance>;

// One Java value. std::monostate stands for null (and for a void result).
using JavaValue =
    std::variant<std::monostate, bool, int32_t, float, JavaString, JavaStringArray, JavaRef>;
using JavaArgs = std::vector<JavaValue>;

// The engine's Android player class and its static field holding the current activity.
inline constexpr const char* kJavaPlayerClass = "com.kd.engine.KdPlayer";
inline constexpr const char* kJavaCurrentActivityField = "currentActivity";
// The report vendor's class, whose instance answers the GL ES version.
inline constexpr const char* kReportVendorClass = "com.kd.report.ReportAgent";
// The class of the fake current activity that JavaRuntime::EnsureCurrentActivity makes.
inline constexpr const char* kJavaActivityClass = "com.kd.engine.KdActivity";

// True while the platform id is Android (the only platform with a Java side).
bool JavaAvailable();

class AndroidJavaObject;

namespace java_detail {

JavaValue ToJava(const AndroidJavaObject& o);
inline JavaValue ToJava(bool v) { return v; }
inline JavaValue ToJava(int32_t v) { return v; }
inline JavaValue ToJava(float v) { return v; }
inline JavaValue ToJava(const char* v) { return v ? JavaString(v) : JavaString(); }
inline JavaValue ToJava(const std::string& v) { return JavaString(v); }
inline JavaValue ToJava(const JavaString& v) { return v; }
inline JavaValue ToJava(const JavaStringArray& v) { return v; }
inline JavaValue ToJava(std::nullptr_t) { return std::monostate{}; }
inline JavaValue ToJava(const JavaValue& v) { return v; }

// Converts a Java result to the asked C++ type; a mismatch raises JavaException.
template <typename R>
R FromJava(JavaValue v);

// The default of a result type, answered when there is no Java side.
template <typename R>
R DefaultOf() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    return R{};
  }
}

}  // namespace java_detail

// A reference to a Java object (or null).
class AndroidJavaObject {
 public:
  AndroidJavaObject() = default;

  // new className(args...). Off Android the result is a null object and nothing is called.
  // Throws JavaException when the class is unknown or its constructor fails.
  template <typename... A>
  explicit AndroidJavaObject(const std::string& className, const A&... args)
      : AndroidJavaObject(Construct(className, JavaArgs{java_detail::ToJava(args)...})) {}

  // Wraps a reference (takes one C++-side reference of it).
  static AndroidJavaObject FromRef(JavaRef ref);

  AndroidJavaObject(const AndroidJavaObject& other);
  AndroidJavaObject(AndroidJavaObject&& other) noexcept;
  AndroidJavaObject& operator=(const AndroidJavaObject& other);
  AndroidJavaObject& operator=(AndroidJavaObject&& other) noexcept;
  ~AndroidJavaObject();

  // Releases the reference; the object becomes null. Idempotent.
  void Dispose();

  bool IsNull() const { return ref_ == nullptr; }
  explicit operator bool() const { return ref_ != nullptr; }
  const JavaRef& Ref() const { return ref_; }
  // The Java class name, "" for a null object.
  std::string ClassName() const;

  // this.method(args...). On a null object (on Android) raises
  // "java.lang.NullPointerException".
  template <typename R = void, typename... A>
  R Call(const std::string& method, const A&... args) const {
    std::optional<JavaValue> v = CallRaw(method, JavaArgs{java_detail::ToJava(args)...});
    if (!v) return java_detail::DefaultOf<R>();
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return java_detail::FromJava<R>(std::move(*v));
    }
  }

  // A static method of this object's class.
  template <typename R = void, typename... A>
  R CallStatic(const std::string& method, const A&... args) const;

  template <typename R>
  R Get(const std::string& field) const {
    std::optional<JavaValue> v = GetRaw(field);
    if (!v) return java_detail::DefaultOf<R>();
    return java_detail::FromJava<R>(std::move(*v));
  }

  template <typename T>
  void Set(const std::string& field, const T& value) const {
    SetRaw(field, java_detail::ToJava(value));
  }

  // The untyped forms the templates use; nullopt when there is no Java side.
  std::optional<JavaValue> CallRaw(const std::string& method, const JavaArgs& args) const;
  std::optional<JavaValue> GetRaw(const std::string& field) const;
  void SetRaw(const std::string& field, const JavaValue& value) const;

 private:
  static AndroidJavaObject Construct(const std::string& className, const JavaArgs& args);

  JavaRef ref_;  // null for a null object
};

// A Java class reached by name, for its static methods and fields. Making one
// calls nothing; an unknown class fails at its first use.
class AndroidJavaClass {
 public:
  explicit AndroidJavaClass(std::string className) : className_(std::move(className)) {}

  const std::string& ClassName() const { return className_; }

  template <typename R = void, typename... A>
  R CallStatic(const std::string& method, const A&... args) const {
    std::optional<JavaValue> v = CallStaticRaw(method, JavaArgs{java_detail::ToJava(args)...});
    if (!v) return java_detail::DefaultOf<R>();
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return java_detail::FromJava<R>(std::move(*v));
    }
  }

  template <typename R>
  R GetStatic(const std::string& field) const {
    std::optional<JavaValue> v = GetStaticRaw(field);
    if (!v) return java_detail::DefaultOf<R>();
    return java_detail::FromJava<R>(std::move(*v));
  }

  template <typename T>
  void SetStatic(const std::string& field, const T& value) const {
    SetStaticRaw(field, java_detail::ToJava(value));
  }

  std::optional<JavaValue> CallStaticRaw(const std::string& method, const JavaArgs& args) const;
  std::optional<JavaValue> GetStaticRaw(const std::string& field) const;
  void SetStaticRaw(const std::string& field, const JavaValue& value) const;

 private:
  const std::string className_;  // constant after construction
};

template <typename R, typename... A>
R AndroidJavaObject::CallStatic(const std::string& method, const A&... args) const {
  return AndroidJavaClass(ClassName()).CallStatic<R>(method, args...);
}

// The player class's current activity (a null object off Android).
// Throws JavaException when the player class or the field is missing.
AndroidJavaObject CurrentActivity();

// ---------------------------------------------------------------------------
// The fake Java side, for tests and the headless runner.

// An object of a fake class. Its fields belong to the fake; `state` is free for
// the fake's own data.
class JavaInstance {
 public:
  explicit JavaInstance(std::string className) : className_(std::move(className)) {}
  const std::string& ClassName() const { return className_; }

  std::map<std::string, JavaValue> fields;
  std::any state;

 private:
  const std::string className_;
};

using JavaStaticMethod = std::function<JavaValue(const JavaArgs& args)>;
using JavaMethod = std::function<JavaValue(JavaInstance& self, const JavaArgs& args)>;

// A fake class. A fake signals a Java exception by throwing JavaException.
struct JavaClassDef {
  // Runs on `new`; empty means a constructor without arguments that does nothing
  // (a call with arguments then fails as NoSuchMethodError).
  std::function<void(JavaInstance& self, const JavaArgs& args)> constructor;
  std::map<std::string, JavaStaticMethod> staticMethods;
  std::map<std::string, JavaValue> staticFields;
  std::map<std::string, JavaMethod> methods;  // instance methods
};

enum class JavaCallKind { New, CallStatic, GetStatic, SetStatic, Call, Get, Set };

// One call that reached the Java side (failed ones included).
struct JavaCall {
  JavaCallKind kind;
  std::string className;  // the class, or the object's class
  std::string member;     // method or field; "<init>" for New
  JavaArgs args;          // for Set/SetStatic: the value
};

// The fake Java runtime. All static; thread-safe (see the file comment).
class JavaRuntime {
 public:
  // Registers (or replaces) a fake class.
  static void RegisterClass(const std::string& name, JavaClassDef def);
  static void UnregisterClass(const std::string& name);
  static bool HasClass(const std::string& name);

  // Add (or replace) one member of a class, registering an empty class first when
  // needed, so that several fakes can share one class (the current activity).
  static void DefineMethod(const std::string& className, const std::string& method, JavaMethod fn);
  static void DefineStaticMethod(const std::string& className, const std::string& method,
                                 JavaStaticMethod fn);

  // Registers the player class with a current activity of class kJavaActivityClass
  // when either is missing, and returns that activity object. Fakes then add the
  // activity's methods with DefineMethod(kJavaActivityClass, ...).
  static JavaRef EnsureCurrentActivity();

  // Makes an object of a registered class for a fake to hand out; runs the
  // constructor but records no call. Throws JavaException for an unknown class.
  static JavaRef NewInstance(const std::string& className, const JavaArgs& args = {});

  // Test-side access to static fields (not recorded).
  static void PutStaticField(const std::string& className, const std::string& field, JavaValue value);

  // Every later use of className.member (a method, a field, or "<init>") throws
  // JavaException(message) until cleared. The call is still recorded.
  static void FailMember(const std::string& className, const std::string& member, std::string message);
  static void ClearFailure(const std::string& className, const std::string& member);
  static void ClearFailures();

  static std::vector<JavaCall> Calls();
  static std::vector<JavaCall> Calls(const std::string& className, const std::string& member);
  static void ClearCalls();

  // References currently held by AndroidJavaObjects.
  static int LiveReferences();

  // Forgets every class, failure and recorded call.
  static void Reset();
};

// Text of a value for logs and test messages: null, true, 12, 1.5, "text", ["a","b"], <object Class>.
std::string ToString(const JavaValue& v);

namespace java_detail {

template <typename R>
R FromJava(JavaValue v) {
  if constexpr (std::is_same_v<R, JavaValue>) {
    return v;
  } else if constexpr (std::is_same_v<R, bool> || std::is_same_v<R, int32_t> || std::is_same_v<R, float>) {
    if (auto* p = std::get_if<R>(&v)) return *p;
    if (std::holds_alternative<std::monostate>(v)) throw JavaException("java.lang.NullPointerException");
    throw JavaException("java.lang.ClassCastException: " + ToString(v));
  } else if constexpr (std::is_same_v<R, JavaString>) {
    if (auto* p = std::get_if<JavaString>(&v)) return std::move(*p);
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    throw JavaException("java.lang.ClassCastException: " + ToString(v));
  } else if constexpr (std::is_same_v<R, std::string>) {
    // A null String reads as the empty text.
    if (auto* p = std::get_if<JavaString>(&v)) return p->value_or(std::string());
    if (std::holds_alternative<std::monostate>(v)) return std::string();
    throw JavaException("java.lang.ClassCastException: " + ToString(v));
  } else if constexpr (std::is_same_v<R, JavaStringArray>) {
    if (auto* p = std::get_if<JavaStringArray>(&v)) return std::move(*p);
    if (std::holds_alternative<std::monostate>(v)) return {};
    throw JavaException("java.lang.ClassCastException: " + ToString(v));
  } else if constexpr (std::is_same_v<R, AndroidJavaObject>) {
    if (auto* p = std::get_if<JavaRef>(&v)) return AndroidJavaObject::FromRef(std::move(*p));
    if (std::holds_alternative<std::monostate>(v)) return AndroidJavaObject();
    throw JavaException("java.lang.ClassCastException: " + ToString(v));
  } else {
    static_assert(sizeof(R) == 0, "unsupported Java result type");
  }
}

}  // namespace java_detail

}  // namespace platform
