// Live-input costs beside the bare loops they must match: the capture thread's RMS of one buffer
// against std::inner_product over the same samples, and one MIDI step draining 100,000 words from
// the input queue against a bare loop that decodes the same words into the same tables.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "audio/live/microphone_input.h"
#include "audio/live/midi_manager.h"
#include "platform/media/midi_input.h"

namespace {

// The two RMS loops take the same 1,024 samples, a sine of amplitude 0.5 built before timing
// starts, so their figures differ only by the summing code. The MIDI pair likewise works from one
// word list: one run queues it with the clock stopped and times a single Update, the other decodes
// it in place with no queue between. Both MIDI runs report words as items, which makes their rates
// directly comparable. Each pass hands a result to DoNotOptimize so that the work is not optimized
// away.
std::vector<float> Buffer() {
  std::vector<float> b(1024);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::sin(static_cast<float>(i) * 0.1f) * 0.5f;
  return b;
}

void BM_CaptureRms(benchmark::State& state) {
  const auto b = Buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Sonivo::Components::MicrophoneInput::RootMeanSquare(b.data(), static_cast<int>(b.size())));
  }
}
BENCHMARK(BM_CaptureRms);

void BM_InnerProductRms(benchmark::State& state) {
  const auto b = Buffer();
  for (auto _ : state) {
    // The 0.0 makes the accumulator a double. An integer 0 would truncate every partial sum, and
    // these products are at most 0.25.
    const double sum = std::inner_product(b.begin(), b.end(), b.begin(), 0.0);
    benchmark::DoNotOptimize(static_cast<float>(std::sqrt(sum / static_cast<double>(b.size()))));
  }
}
BENCHMARK(BM_InnerProductRms);

constexpr int kWords = 100000;

// Notes on and off, controllers and bends over all channels, as a busy device sends them.
std::vector<std::uint64_t> Words() {
  std::vector<std::uint64_t> w;
  w.reserve(kWords);
  for (int i = 0; i < kWords; ++i) {
    // Channel, note and kind all come from i, and 16 and 128 are multiples of 4, so each kind
    // reaches only its own quarter: note-ons use channels 0, 4, 8 and 12, note-offs 1, 5, 9 and
    // 13.
    const auto channel = static_cast<std::uint8_t>(i & 15);
    const auto note = static_cast<std::uint8_t>(i % 128);
    switch (i % 4) {
      case 0: w.push_back(platform::MidiInput::Word(0x90 | channel, note, 100)); break;
      case 1: w.push_back(platform::MidiInput::Word(0x80 | channel, note, 0)); break;
      case 2: w.push_back(platform::MidiInput::Word(0xB0 | channel, note, 64)); break;
      default: w.push_back(platform::MidiInput::Word(0xE0 | channel, note, 64)); break;
    }
  }
  return w;
}

void BM_MidiStepDrains100kWords(benchmark::State& state) {
  const auto words = Words();
  auto& midi = Sonivo::MidiManager::Instance();
  for (auto _ : state) {
    state.PauseTiming();
    for (auto w : words) platform::MidiInput::Enqueue(w);
    state.ResumeTiming();
    midi.Update();
    benchmark::DoNotOptimize(midi.GetNoteVelocity(5, 0));
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_MidiStepDrains100kWords)->Unit(benchmark::kMicrosecond);

// Slot 0 of each table merges all channels and slots 1 to 16 hold one channel each, hence 17 rows.
struct Tables {
  std::array<std::array<std::uint8_t, 128>, 17> notes{};
  std::array<std::array<std::uint8_t, 128>, 17> controls{};
  std::array<std::uint64_t, 17> bend{};
};

void BM_BareDecodeLoop100kWords(benchmark::State& state) {
  const auto words = Words();
  Tables t;
  std::vector<std::uint64_t> on, off;
  for (auto _ : state) {
    // Clearing keeps the capacity, so after the first pass these lists no longer allocate.
    on.clear();
    off.clear();
    for (const std::uint64_t w : words) {
      // The word i = 4 has status 0x94, which gives code 9 and channel 5, with d1 = 4 and d2 =
      // 100.
      const auto status = static_cast<std::uint8_t>(w >> 32);
      const auto d1 = static_cast<std::uint8_t>(w >> 40);
      const auto d2 = static_cast<std::uint8_t>(w >> 48);
      const int channel = (status & 15) + 1;
      const int code = status >> 4;
      // MIDI data bytes have seven bits; the check also keeps d1 inside the 128-entry rows.
      if (d1 >= 128 || d2 >= 128) continue;
      // A note-on with velocity 0 means note-off in MIDI, so it falls through to the next branch.
      if (code == 9 && d2 > 0) {
        on.push_back(w);
        t.notes[0][d1] = t.notes[channel][d1] = d2;
      } else if (code == 8 || code == 9) {
        off.push_back(w);
        t.notes[0][d1] = t.notes[channel][d1] = 0;
      } else if (code == 14) {
        t.bend[0] = t.bend[channel] = w;
      } else if (code == 11) {
        t.controls[0][d1] = t.controls[channel][d1] = d2;
      }
    }
    benchmark::DoNotOptimize(t.notes[0][5]);
    benchmark::DoNotOptimize(on.data());
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_BareDecodeLoop100kWords)->Unit(benchmark::kMicrosecond);

}  // namespace
