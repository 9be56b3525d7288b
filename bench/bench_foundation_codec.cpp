// Byte buffer hot paths against a plain memcpy loop over the same bytes (the ceiling).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/byte_buffer.h"

namespace {

// Integer and varint runs encode or decode 4,096 values per pass in a buffer sized beforehand, so
// growth does not enter their figures. Reading and writing share one cursor, Position, and setting
// it to 0 is what lets each pass reuse the same bytes. Sums are kept and handed to the optimizer
// barrier so that the reads cannot be removed. The string runs differ: they create a new buffer or
// map on every pass, because a filled cache would leave no first writes to measure.
constexpr int kCount = 4096;

void BM_WriteInt(benchmark::State& state) {
  Core::ByteBuffer b(kCount * 4);
  for (auto _ : state) {
    b.Position = 0;
    for (int i = 0; i < kCount; ++i) b.WriteInt(i);
    benchmark::DoNotOptimize(b.Buffer()->data());
  }
  state.SetBytesProcessed(state.iterations() * kCount * 4);
}
BENCHMARK(BM_WriteInt);

void BM_ReadInt(benchmark::State& state) {
  Core::ByteBuffer b(kCount * 4);
  // The buffer is filled once outside the timed loop, which leaves the cursor at the end; each
  // pass therefore rewinds before reading.
  for (int i = 0; i < kCount; ++i) b.WriteInt(i);
  for (auto _ : state) {
    b.Position = 0;
    std::int64_t sum = 0;
    for (int i = 0; i < kCount; ++i) sum += b.ReadInt();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kCount * 4);
}
BENCHMARK(BM_ReadInt);

void BM_MemcpyIntLoop(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(kCount * 4);
  for (auto _ : state) {
    std::uint8_t* p = bytes.data();
    for (int i = 0; i < kCount; ++i) {
      std::memcpy(p, &i, 4);
      p += 4;
    }
    benchmark::DoNotOptimize(bytes.data());
    std::int64_t sum = 0;
    const std::uint8_t* q = bytes.data();
    for (int i = 0; i < kCount; ++i) {
      std::int32_t v;
      std::memcpy(&v, q, 4);
      q += 4;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Each pass copies every integer in and out again, 8 bytes per value, while the write and read
  // runs above count 4.
  state.SetBytesProcessed(state.iterations() * kCount * 8);
}
BENCHMARK(BM_MemcpyIntLoop);

void BM_Varint32WriteRead(benchmark::State& state) {
  // Five bytes is the longest 32-bit varint at seven bits a byte. The largest value here, 4095 *
  // 977 = 4,000,815, takes four.
  Core::ByteBuffer b(kCount * 5);
  for (auto _ : state) {
    b.Position = 0;
    for (int i = 0; i < kCount; ++i) b.WriteRawVarint32(i * 977);
    // Without this rewind the reads would start after the last value written.
    b.Position = 0;
    std::int64_t sum = 0;
    for (int i = 0; i < kCount; ++i) sum += b.ReadRawVarint32();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_Varint32WriteRead);

void BM_Varint64WriteRead(benchmark::State& state) {
  Core::ByteBuffer b(kCount * 10);
  for (auto _ : state) {
    b.Position = 0;
    // The cast comes first so the product is computed in 64 bits; in int it would overflow from i
    // = 3 on. The largest value is about 4.0e12, six bytes as a varint, within the ten reserved
    // for each.
    for (int i = 0; i < kCount; ++i) b.WriteRawVarInt64(static_cast<std::int64_t>(i) * 1000003 * 977);
    b.Position = 0;
    std::int64_t sum = 0;
    for (int i = 0; i < kCount; ++i) sum += b.ReadRawVarint64();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_Varint64WriteRead);

}  // namespace

namespace {

// 100k cached-string writes over 1k distinct texts, against a bare map from text to offset.
std::vector<std::string> DistinctTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back("config_value_" + std::to_string(i * 7919));
  return texts;
}

void BM_CachedStringWrites(benchmark::State& state) {
  const auto texts = DistinctTexts();
  for (auto _ : state) {
    Core::ByteBuffer b(1 << 20);
    // 31 and 1,000 share no factor, so the first 1,000 writes meet every text once and the other
    // 99,000 are repeats. The product stays below 3.1 million, well within int.
    for (int i = 0; i < 100000; ++i) b.WriteCachedString(texts[static_cast<std::size_t>(i * 31) % texts.size()]);
    benchmark::DoNotOptimize(b.Position);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CachedStringWrites);

void BM_BareMapLookups(benchmark::State& state) {
  const auto texts = DistinctTexts();
  for (auto _ : state) {
    std::unordered_map<std::string, int> map;
    int next = 0;
    for (int i = 0; i < 100000; ++i) {
      // try_emplace inserts only when the text is absent, and next advances only then, so the
      // texts are numbered 0 to 999 in order of first use.
      auto [it, fresh] = map.try_emplace(texts[static_cast<std::size_t>(i * 31) % texts.size()], next);
      if (fresh) ++next;
      benchmark::DoNotOptimize(it->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_BareMapLookups);

}  // namespace
