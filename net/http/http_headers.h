// A text-to-text dictionary that keeps insertion order: the request and response headers.
// Keys compare exactly; FindIgnoreCase answers the first key that is equal ignoring ASCII case.
// Setting an existing key replaces its value in place.
//
// Thread-safety: a plain value, not synchronised; its owner guards it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/text.h"

namespace Core {

class HTTPHeaders {
 public:
  using Entry = std::pair<std::string, std::string>;

  HTTPHeaders() = default;
  explicit HTTPHeaders(size_t capacity) { entries_.reserve(capacity); }

  void Set(std::string key, std::string value);
  void Remove(std::string_view key);
  // Null when absent.
  const std::string* Find(std::string_view key) const;
  const std::string* FindIgnoreCase(std::string_view key) const;
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }

  void Clear() { entries_.clear(); }
  bool Empty() const { return entries_.empty(); }
  size_t Count() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// Header names and tokens compare by the shared ASCII case rule.
using text::EqualsIgnoreCase;
// True when the text holds CR, LF or NUL: such a text would split a header line.
bool HasLineBreak(std::string_view text);

}  // namespace Core
