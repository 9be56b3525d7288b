// A UI event listener list (clicks, controller changes, stage updates): handlers are called in
// the order added and are removed by the token Add answered.
//
// Thread-safety: main thread only. Ownership: the list owns its handlers.
// Failure: Call lets a handler's exception through to the caller; the toolkit's own callers
// (clicks, stage updates) catch it and report it to Stage's exception sink.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform {

class EventListener {
 public:
  using Handler = std::function<void()>;

  // Answers a token (never 0) for Remove.
  std::uint64_t Add(Handler handler) {
    const std::uint64_t token = ++next_;
    handlers_.emplace_back(token, std::move(handler));
    return token;
  }
  void Remove(std::uint64_t token) {
    std::erase_if(handlers_, [token](const auto& h) { return h.first == token; });
  }
  // Replaces every handler by this one.
  std::uint64_t Set(Handler handler) {
    Clear();
    return Add(std::move(handler));
  }
  void Clear() { handlers_.clear(); }
  bool IsEmpty() const { return handlers_.empty(); }
  std::size_t Count() const { return handlers_.size(); }

  // Runs a snapshot: handlers added or removed by a handler take effect on the next call.
  void Call() const {
    const auto snapshot = handlers_;
    for (const auto& h : snapshot)
      if (h.second) h.second();
  }

 private:
  std::vector<std::pair<std::uint64_t, Handler>> handlers_;
  std::uint64_t next_ = 0;
};

}  // namespace platform
