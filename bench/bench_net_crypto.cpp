// The packet cipher against plain XOR loops over the same 128-byte key table, on 1 KiB and 64 KiB
// payloads (bytes per second):
//   XorLoop        data[i] ^= keys[(k0 + i) mod 128]: no chaining, the compiler may vectorise it
//   XorChainLoop   the same with the previous output byte added first, as the cipher chains
//   Crypt, Decrypt CSocketCrypto in place (Crypt also folds the checksum and moves the IV)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "net/crypto/csocket_crypto.h"

namespace {

using Core::CSocketCrypto;

CSocketCrypto::Keys Keys() {
  CSocketCrypto::Keys k{};
  for (int i = 0; i < CSocketCrypto::kKeyLength; ++i) k[i] = static_cast<std::uint8_t>((37 * i + 11) % 256);
  return k;
}

std::vector<std::uint8_t> Payload(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return v;
}

void XorLoop(benchmark::State& state) {
  const auto keys = Keys();
  auto data = Payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::uint8_t* p = data.data();
    const std::uint8_t* k = keys.data();
    const std::size_t n = data.size();
    const unsigned k0 = 0x5A + static_cast<unsigned>(n);
    for (std::size_t i = 0; i < n; ++i) p[i] ^= k[(k0 + i) & 0x7F];
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void XorChainLoop(benchmark::State& state) {
  const auto keys = Keys();
  auto data = Payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::uint8_t* p = data.data();
    const std::uint8_t* k = keys.data();
    const std::size_t n = data.size();
    const unsigned k0 = 0x5A + static_cast<unsigned>(n);
    std::uint8_t prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
      prev = static_cast<std::uint8_t>((p[i] + prev) ^ k[(k0 + i) & 0x7F]);
      p[i] = prev;
    }
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Crypt(benchmark::State& state) {
  CSocketCrypto::Configure(Keys(), 0x5A);
  auto data = Payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto header = CSocketCrypto::Crypt(data, 0, static_cast<std::int64_t>(data.size()));
    benchmark::DoNotOptimize(header);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Decrypt(benchmark::State& state) {
  CSocketCrypto::Configure(Keys(), 0x5A);
  auto data = Payload(static_cast<std::size_t>(state.range(0)));
  const CSocketCrypto::Header header{0x5A, 0x00};
  for (auto _ : state) {
    bool ok = CSocketCrypto::Decrypt(data, 0, static_cast<std::int64_t>(data.size()), header);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(XorLoop)->Arg(1024)->Arg(65536);
BENCHMARK(XorChainLoop)->Arg(1024)->Arg(65536);
BENCHMARK(Crypt)->Arg(1024)->Arg(65536);
BENCHMARK(Decrypt)->Arg(1024)->Arg(65536);
