#include "render/scene/sprite_frames.h"

#include <charconv>
#include <optional>
#include <stdexcept>

#include "platform/base/log.h"

namespace {

// A decimal int as the engine reads one: blanks around it and a leading sign allowed.
std::optional<long long> ReadInt(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

SpriteFrames::SpriteFrames(int capacity) { (void)capacity; }

void SpriteFrames::SetFrames(const std::vector<std::shared_ptr<platform::Asset>>& sprites) {
  std::optional<std::string> previous;  // none yet: an empty sequence name is a name too
  std::shared_ptr<Sequence> list;
  for (const auto& asset : sprites) {
    auto sprite = std::dynamic_pointer_cast<platform::Sprite>(asset);
    if (!sprite) continue;  // not a sprite: nothing to file
    const std::string& name = sprite->name();
    const std::size_t dash = name.rfind('-');
    if (dash == std::string::npos) {
      platform::EngineLog::Error("Sprite " + name + " not found char '-' ");
      continue;
    }
    std::string sequence = name.substr(0, dash);
    const std::string frameText = name.substr(dash + 1);
    if (!previous || *previous != sequence) {
      auto& slot = frames[sequence];
      if (!slot) {
        slot = std::make_shared<Sequence>();
        slot->reserve(16);
      }
      list = slot;
      previous = std::move(sequence);
    }
    const auto n = ReadInt(frameText);
    if (!n || *n < 0 || *n > kMaxFrame) {
      platform::EngineLog::Error("Sprite " + name + " frame error " + frameText);
      continue;
    }
    const auto at = static_cast<std::size_t>(*n);
    if (at < list->size()) {
      (*list)[at] = sprite;
    } else {
      list->resize(at);
      list->push_back(sprite);
    }
  }
}

std::shared_ptr<SpriteFrames::Sequence> SpriteFrames::GetFrames(const std::string& name) const {
  auto it = frames.find(name);
  if (it == frames.end()) throw std::out_of_range("Sprite sequence " + name + " not found");
  return it->second;
}
