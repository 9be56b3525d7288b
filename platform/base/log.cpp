/*
 * Filters each message against process-wide settings, then passes it on to stderr, captures and
 * listeners. Log copies the current captures and listeners under the state's mutex and delivers
 * after releasing it, so the lists may change during a delivery. Captures are registered through
 * weak pointers, which lets a LogCapture go away while another thread is still writing to its
 * entries.
 */
#include "platform/base/log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform {

// Shared between a LogCapture and any delivery in progress. Its own mutex lets tests read entries
// without holding up the whole log.
struct LogCapture::Impl {
  mutable std::mutex mu;
  std::vector<LogEntry> entries;  // guarded by mu
};

namespace {

// Ranks types with 0 as the most severe. The enum values cannot be compared directly, because
// Exception is 4 there yet ranks with Error.
int Severity(LogType t) {
  switch (t) {
    case LogType::Exception:
    case LogType::Error: return 0;
    case LogType::Assert: return 1;
    case LogType::Warning: return 2;
    case LogType::Log: return 3;
  }
  return 3;
}

struct LogState {
  std::atomic<bool> enabled{true};
  std::atomic<int> filter{static_cast<int>(LogType::Log)};
  std::atomic<bool> toStderr{false};

  std::mutex mu;
  std::uint64_t nextToken = 1;                                            // guarded by mu
  std::vector<std::pair<EngineLog::Token, std::shared_ptr<EngineLog::Listener>>> listeners;  // guarded by mu
  std::vector<std::weak_ptr<LogCapture::Impl>> captures;                 // guarded by mu
  // Separate from mu, so slow output does not block subscribing, while a message and its stack
  // trace stay together.
  std::mutex stderrMu;
};

LogState& S() {
  static LogState* s = new LogState;  // never destroyed: logging may happen during exit
  return *s;
}

// Above 0 while this thread is running listeners. Being per thread, it does not silence messages
// that other threads log meanwhile.
thread_local int tDeliveryDepth = 0;

}  // namespace

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

bool EngineLog::logEnabled() { return S().enabled; }
void EngineLog::SetLogEnabled(bool enabled) { S().enabled = enabled; }
LogType EngineLog::filterLogType() { return static_cast<LogType>(S().filter.load()); }
void EngineLog::SetFilterLogType(LogType type) { S().filter = static_cast<int>(type); }
void EngineLog::SetStderrOutput(bool on) { S().toStderr = on; }

bool EngineLog::IsLogTypeAllowed(LogType type) {
  // With the filter at Warning (2), an Assert (1) passes and a Log (3) does not.
  return S().enabled && Severity(type) <= Severity(filterLogType());
}

void EngineLog::Log(LogType type, std::string_view message, std::string_view stackTrace) {
  if (!IsLogTypeAllowed(type)) return;
  auto& s = S();
  // Owned strings are needed because a string_view may lack the terminating zero that %s relies
  // on, and listeners take std::string references.
  const std::string msg(message);
  const std::string stack(stackTrace);

  if (s.toStderr) {
    std::lock_guard<std::mutex> lock(s.stderrMu);
    std::fprintf(stderr, "[%s] %s\n", LogTypeName(type), msg.c_str());
    if (!stack.empty()) std::fprintf(stderr, "%s\n", stack.c_str());
    std::fflush(stderr);
  }

  std::vector<std::shared_ptr<LogCapture::Impl>> captures;
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    for (auto it = s.captures.begin(); it != s.captures.end();) {
      // lock() both tests the capture and keeps its storage alive until delivery ends; expired
      // entries are pruned on the way.
      if (auto c = it->lock()) {
        captures.push_back(std::move(c));
        ++it;
      } else {
        it = s.captures.erase(it);
      }
    }
    if (tDeliveryDepth == 0) {
      // Sharing the function keeps it valid if it is unsubscribed during delivery. Such a listener
      // can still receive this one message.
      for (auto& [token, fn] : s.listeners) listeners.push_back(fn);
    }
  }
  for (auto& c : captures) {
    std::lock_guard<std::mutex> lock(c->mu);
    c->entries.push_back(LogEntry{type, msg, stack});
  }
  ++tDeliveryDepth;
  for (auto& fn : listeners) {
    try {
      (*fn)(msg, stack, type);
    } catch (...) {
      // Logging never fails its caller.
    }
  }
  // Reached even when a listener throws, since the catch is inside the loop. Otherwise this
  // thread's later messages would reach no listener.
  --tDeliveryDepth;
}

EngineLog::Token EngineLog::Subscribe(Listener listener) {
  // An empty function could not be called, so it is refused with token 0, which matches no
  // subscription.
  if (!listener) return 0;
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  const Token t = s.nextToken++;
  s.listeners.emplace_back(t, std::make_shared<Listener>(std::move(listener)));
  return t;
}

void EngineLog::Unsubscribe(Token token) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  std::erase_if(s.listeners, [token](const auto& p) { return p.first == token; });
}

void EngineLog::Reset() {
  auto& s = S();
  s.enabled = true;
  s.filter = static_cast<int>(LogType::Log);
  s.toStderr = false;
  std::lock_guard<std::mutex> lock(s.mu);
  // nextToken keeps counting, so a token from before the reset cannot remove a listener added
  // after it.
  s.listeners.clear();
}

LogCapture::LogCapture() : impl_(std::make_shared<Impl>()) {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  s.captures.push_back(impl_);
}

LogCapture::~LogCapture() {
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  // impl_ is still held here, so this capture's own entry locks and is found by comparison;
  // expired ones are swept out too.
  std::erase_if(s.captures, [this](const auto& w) {
    auto p = w.lock();
    return !p || p == impl_;
  });
}

std::vector<LogEntry> LogCapture::Entries() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Returns a copy, so the caller can walk it while other threads go on logging.
  return impl_->entries;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->entries.clear();
}

bool LogCapture::Contains(std::string_view text) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // An empty text is found in every message, so it only asks whether there are any entries.
  return std::any_of(impl_->entries.begin(), impl_->entries.end(),
                     [&](const LogEntry& e) { return e.message.find(text) != std::string::npos; });
}

bool LogCapture::Contains(LogType type, std::string_view text) const { return Count(type, text) > 0; }

std::size_t LogCapture::Count(LogType type) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return std::count_if(impl_->entries.begin(), impl_->entries.end(),
                       [&](const LogEntry& e) { return e.type == type; });
}

std::size_t LogCapture::Count(LogType type, std::string_view text) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return std::count_if(impl_->entries.begin(), impl_->entries.end(), [&](const LogEntry& e) {
    return e.type == type && e.message.find(text) != std::string::npos;
  });
}

std::vector<std::string> LogCapture::Messages(LogType type) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& e : impl_->entries)
    if (e.type == type) out.push_back(e.message);
  return out;
}

}  // namespace platform
