// BarAndBeat: a musical position or length in bars and beats; the transition timing and beat
// length enumerations of the music transport.
//
// Plain values: thread-safe to copy, nothing to own, nothing fails (a division by a beat count
// of 0 or less answers 0 rather than trapping: bad authored metres must not crash the client).
#pragma once

#include <cstddef>
#include <functional>

namespace Sonivo {

enum class TransitionInterval : int { Immediate = 0, NextBeat = 1, NextBar = 2, NextGrid = 3, ExitCue = 4 };

// The note value of one beat: a quarter, an eighth or a sixteenth.
enum class BeatDuration : int { _4 = 0, _8 = 1, _16 = 2 };

struct BarAndBeat {
  int Bar = 0;
  int Beat = 0;

  constexpr BarAndBeat() = default;
  constexpr BarAndBeat(int bar, int beat) : Bar(bar), Beat(beat) {}

  // Mirrors the position below zero in place: (-Bar, 0) for beat 0, else (-Bar - 1, beatsPerBar - Beat).
  BarAndBeat& Negative(int beatsPerBar);
  // Bar + Beat / beatsPerBar in floating point (an integer quotient would drop the beats).
  float ToBars(int beatsPerBar) const;
  int ToBeats(int beatsPerBar) const { return Bar * beatsPerBar + Beat; }
  // `beats` rounded up, split by integer division toward zero.
  static BarAndBeat ToBarAndBeat(float beats, int beatsPerBar);

  friend constexpr bool operator==(const BarAndBeat& a, const BarAndBeat& b) {
    return a.Bar == b.Bar && a.Beat == b.Beat;
  }
  friend constexpr bool operator<(const BarAndBeat& a, const BarAndBeat& b) {
    return a.Bar != b.Bar ? a.Bar < b.Bar : a.Beat < b.Beat;
  }
  friend constexpr bool operator>(const BarAndBeat& a, const BarAndBeat& b) { return b < a; }
  friend constexpr bool operator<=(const BarAndBeat& a, const BarAndBeat& b) { return !(b < a); }
  friend constexpr bool operator>=(const BarAndBeat& a, const BarAndBeat& b) { return !(a < b); }
  int GetHashCode() const { return Bar ^ Beat; }

  static const BarAndBeat Zero;
  static const BarAndBeat OneBar;
  static const BarAndBeat OneBeat;
};

inline constexpr BarAndBeat BarAndBeat::Zero{0, 0};
inline constexpr BarAndBeat BarAndBeat::OneBar{1, 0};
inline constexpr BarAndBeat BarAndBeat::OneBeat{0, 1};

}  // namespace Sonivo

template <>
struct std::hash<Sonivo::BarAndBeat> {
  std::size_t operator()(const Sonivo::BarAndBeat& v) const noexcept {
    return static_cast<std::size_t>(static_cast<unsigned>(v.GetHashCode()));
  }
};
