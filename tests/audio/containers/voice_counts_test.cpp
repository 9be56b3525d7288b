// Voice counts per object id: counting, release, saturation at 255, against a plain map model.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "audio/containers/voice_counts.h"

namespace audio_test {
namespace {

using Sonivo::VoiceCounts;

TEST(VoiceCountsTest, SaturatesAt255AndReleasesFromThere) {
  VoiceCounts counts;
  for (int i = 0; i < 300; ++i) counts.Add(7);
  counts.Add(9);
  EXPECT_EQ(counts.Of(7), 255);
  EXPECT_EQ(counts.Total(), 256);
  for (int i = 0; i < 254; ++i) counts.Remove(7);
  EXPECT_EQ(counts.Of(7), 1);
  counts.Remove(7);
  counts.Remove(7);  // already released: nothing to take
  counts.Remove(42);  // never counted
  EXPECT_EQ(counts.Of(7), 0);
  EXPECT_EQ(counts.Of(9), 1);
  EXPECT_EQ(counts.Total(), 1);
}

// Random adds and removes over a few ids (0 and negative ids included, as the global emitter and
// engine ids may be), every id checked after every step: catches an entry lost or kept when
// another one leaves the list.
TEST(VoiceCountsTest, MatchesAMapModelOverRandomSteps) {
  const int ids[] = {0, -3, 5, 12, 1000, -77};
  std::mt19937 rng(24);
  VoiceCounts counts;
  std::map<int, int> model;
  for (int step = 0; step < 20000; ++step) {
    const int id = ids[rng() % 6];
    if (rng() % 100 < 52) {
      counts.Add(id);
      if (model[id] < 255) ++model[id];
    } else {
      counts.Remove(id);
      if (model[id] > 0) --model[id];
    }
    int total = 0;
    for (const int k : ids) {
      ASSERT_EQ(counts.Of(k), model[k]) << "step " << step << " id " << k;
      total += model[k];
    }
    ASSERT_EQ(counts.Total(), total) << "step " << step;
  }
}

}  // namespace
}  // namespace audio_test
