// SpriteFrames: sprites filed into named sequences by their names, "<sequence>-<frame>" (the
// last '-' splits). A frame number equal to the sequence's length appends, a lower one replaces,
// a higher one pads with empty entries so that the sprite stands at its number. Frame numbers
// above kMaxFrame are refused (a name from a bundle could otherwise grow a list by billions).
//
// Ownership: sequences are shared (a player keeps the one it plays); sprites are shared.
// Thread-safety: main thread only.
// Failure: a name without '-' logs "Sprite <name> not found char '-' " and a frame text that is
// not a decimal number (or above kMaxFrame) "Sprite <name> frame error <text>", as engine errors;
// that sprite is skipped. GetFrames of an unknown name throws std::out_of_range naming it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/assets.h"

class SpriteFrames {
 public:
  using Sequence = std::vector<std::shared_ptr<platform::Sprite>>;
  static constexpr int kMaxFrame = 4096;

  explicit SpriteFrames(int capacity = 0);

  void SetFrames(const std::vector<std::shared_ptr<platform::Asset>>& sprites);
  std::shared_ptr<Sequence> GetFrames(const std::string& name) const;
  void Clear() { frames.clear(); }

  std::map<std::string, std::shared_ptr<Sequence>> frames;
};
