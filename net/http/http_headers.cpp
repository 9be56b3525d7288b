/*
 * Headers live in one vector that is scanned from the front, so they keep the order in which they
 * were first set. Keys that differ only in case can stand side by side, and the ignoring-case
 * lookup answers the earlier one.
 */
#include "net/http/http_headers.h"

namespace Core {

bool HasLineBreak(std::string_view text) {
  // The explicit length 3 keeps the NUL in the searched set; a plain C string would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void HTTPHeaders::Set(std::string key, std::string value) {
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

void HTTPHeaders::Remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return;
    }
  }
}

const std::string* HTTPHeaders::Find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

const std::string* HTTPHeaders::FindIgnoreCase(std::string_view key) const {
  for (const auto& e : entries_)
    if (EqualsIgnoreCase(e.first, key)) return &e.second;
  return nullptr;
}

}  // namespace Core
