/*
 * Implements the component side of the engine's lifecycle, named operations and delayed calls.
 * Enabling a component flips a flag and, when the object's state allows it, runs the matching
 * callback through a guard. Routines and timed calls are handed to engine functions with the
 * component as their owner, while named operations are looked up in the component's own table.
 * Type names are worked out for the log lines.
 */
#include "platform/engine/component.h"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/engine/engine_internal.h"
#include "platform/base/log.h"

namespace platform {

int EngineObject::lastInstanceId_ = 0;

// The owner and the awoken, started and enabledCalled_ flags keep their defaults, so a copy of a
// running component begins unattached. Taking cloner_ along lets the copy be cloned in turn.
Component::Component(const Component& other)
    : EngineObject(Kind::kComponent), enabled_(other.enabled_), cloner_(other.cloner_), messages_(other.messages_) {}

Component::~Component() = default;

Transform& Component::transform() const { return owner_->transform(); }

const std::string& Component::name() const {
  // Static, because the caller receives a reference that must outlive this call.
  static const std::string kNone;
  return owner_ ? owner_->name() : kNone;
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && owner_ && !IsDestroyed() && owner_->activeInHierarchy();
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!owner_ || IsDestroyed() || EngineAccess::Destroying(*this)) return;
  if (enabled) {
    if (awoken_ && !enabledCalled_ && owner_->activeInHierarchy()) {
      // Set before the callback, so that an OnEnable which disables its own component still gets
      // the paired OnDisable.
      enabledCalled_ = true;
      Guarded("OnEnable", [this] { OnEnable(); });
    }
  } else if (enabledCalled_) {
    enabledCalled_ = false;
    Guarded("OnDisable", [this] { OnDisable(); });
  }
}

std::string Component::TypeName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = (status == 0 && demangled) ? demangled : mangled;
  // __cxa_demangle allocates its result with malloc; on failure it is null, which free accepts.
  std::free(demangled);
  return out;
}

RoutineId Component::StartCoroutine(Routine routine) { return StartRoutine(*this, std::move(routine)); }
void Component::StopCoroutine(RoutineId id) { StopRoutine(*this, id); }
void Component::StopAllCoroutines() { StopRoutinesOf(*this); }

void Component::Invoke(const std::string& method, float seconds) {
  ScheduleInvoke(*this, method, seconds, 0);
}

void Component::InvokeRepeating(const std::string& method, float seconds, float repeatRate) {
  // Written as a negation so that NaN is refused along with zero and negative rates.
  if (!(repeatRate > 0)) {
    EngineLog::Error("InvokeRepeating " + method + ": the repeat rate must be greater than 0");
    return;
  }
  ScheduleInvoke(*this, method, seconds, repeatRate);
}

void Component::CancelInvoke(const std::string& method) { CancelInvokes(*this, &method); }
void Component::CancelInvoke() { CancelInvokes(*this, nullptr); }
bool Component::IsInvoking(const std::string& method) const { return HasInvokes(*this, &method); }
bool Component::IsInvoking() const { return HasInvokes(*this, nullptr); }

MessageResult Component::Dispatch(const std::string& method, const std::any& arg) {
  auto it = messages_.find(method);
  if (it == messages_.end()) return MessageResult::NoReceiver;
  const Op op = it->second;  // the operation may change the table
  // Stays Delivered if the operation throws before returning a result.
  MessageResult result = MessageResult::Delivered;
  Guarded(method.c_str(), [&] { result = op(*this, arg); });
  if (result == MessageResult::BadArgument) {
    EngineLog::Error("SendMessage " + method + ": wrong argument type for " + TypeName() +
                     " (" + (arg.has_value() ? arg.type().name() : "none") + ")");
  }
  return result;
}

bool Component::SendMessage(const std::string& method, const std::any& arg,
                            bool requireReceiver) const {
  return owner_ && owner_->SendMessage(method, arg, requireReceiver);
}

std::shared_ptr<Component> Component::CloneComponent() const {
  return cloner_ ? cloner_(*this) : nullptr;
}

// Call only from within a catch block: the bare throw rethrows the current exception to learn its
// type, and without one it ends the program.
void LogCallbackException(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    EngineLog::Exception(std::string(e.what()), std::string("in ") + where);
  } catch (...) {
    EngineLog::Exception("unknown exception", std::string("in ") + where);
  }
}

}  // namespace platform
