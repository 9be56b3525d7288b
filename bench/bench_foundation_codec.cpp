// Byte buffer hot paths against a plain memcpy loop over the same bytes (the ceiling).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/byte_buffer.h"

namespace {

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
  state.SetBytesProcessed(state.iterations() * kCount * 8);
}
BENCHMARK(BM_MemcpyIntLoop);

void BM_Varint32WriteRead(benchmark::State& state) {
  Core::ByteBuffer b(kCount * 5);
  for (auto _ : state) {
    b.Position = 0;
    for (int i = 0; i < kCount; ++i) b.WriteRawVarint32(i * 977);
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
