// Package archives and bundle streams: indexing a 50,000-entry stored archive (against Info-ZIP's
// `unzip -Z1` listing the same file), LZ4 container decoding (against raw liblz4), and 64 KiB
// reads of a 256 MiB entry (against pread on the same file), several loader threads, and file
// streams beyond the pool's capacity (against open/read/close per read).
//
// The archives are written once into a temporary folder by Python's zipfile and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lz4.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "resources/archive/bundle_stream_file.h"
#include "resources/archive/bundle_stream_zip.h"
#include "resources/archive/bundle_system.h"
#include "resources/archive/lz4_util.h"
#include "tests/support/temp_folder.h"

namespace {

using Core::ArchiveFile;
using Core::BundleSystem;

// Builds the test files in its constructor and deletes their folder in its destructor. It is
// reached through Get(), so a run that selects none of the file benchmarks writes nothing to disk.
// The constructor is slow, hence the benchmarks here call Get() before their timed loops.
struct Fixtures {
  std::string dir;
  std::string many;   // 50,000 stored entries
  std::string large;  // one stored entry of 256 MiB, and 8 of 8 MiB
  std::vector<std::string> plainFiles;

  Fixtures() {
    dir = test_support::MakeTempDir("bench_archive_");
    many = dir + "/many.apk";
    large = dir + "/large.apk";
    const std::string script = dir + "/make.py";
    FILE* f = std::fopen(script.c_str(), "w");
    // The script takes the folder as its argument and writes both archives uncompressed, so an
    // entry's bytes lie in the archive as they are. That is what lets pread on the archive stand
    // beside the entry stream. In many.apk entry i holds i % 64 bytes, so sizes run from 0 to 63
    // and empty entries occur.
    std::fputs(
        "import os, sys, zipfile\n"
        "d = sys.argv[1]\n"
        "with zipfile.ZipFile(d + '/many.apk', 'w', zipfile.ZIP_STORED) as z:\n"
        "    for i in range(50000):\n"
        "        z.writestr('assets/bundles/b%05d.bundle' % i, b'x' * (i % 64))\n"
        "with zipfile.ZipFile(d + '/large.apk', 'w', zipfile.ZIP_STORED, allowZip64=True) as z:\n"
        "    with z.open('assets/large.bundle', 'w', force_zip64=True) as w:\n"
        "        block = os.urandom(1 << 20)\n"
        "        for _ in range(256):\n"
        "            w.write(block)\n"
        "    for i in range(8):\n"
        "        z.writestr('assets/part%d.bundle' % i, os.urandom(8 << 20))\n"
        "os.makedirs(d + '/plain')\n"
        "for i in range(300):\n"
        "    open(d + '/plain/%d.bundle' % i, 'wb').write(os.urandom(64 << 10))\n",
        f);
    // Closing flushes the buffered text; Python must not start before the script is complete on
    // disk.
    std::fclose(f);
    // Without the archives no file benchmark could give a meaningful number, so a failed script
    // ends the whole process.
    if (std::system(("/usr/bin/python3 " + script + " " + dir).c_str()) != 0) std::abort();
    for (int i = 0; i < 300; ++i) plainFiles.push_back(dir + "/plain/" + std::to_string(i) + ".bundle");
  }
  ~Fixtures() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// The static is built on the first call and destroyed at exit. LargeArchive calls this inside its
// own constructor, so the fixtures are finished first and, by reverse order, outlive the open
// archive.
Fixtures& Get() {
  static Fixtures f;
  return f;
}

void BM_IndexStoredArchive50k(benchmark::State& state) {
  const std::string path = Get().many;
  for (auto _ : state) {
    // Both outputs are declared inside the loop so each pass opens and indexes from nothing;
    // destroying the previous index is therefore part of the measured time.
    std::shared_ptr<ArchiveFile> file;
    std::optional<BundleSystem::ZipIndex> index;
    BundleSystem::AppendZipArchive(path, file, index);
    benchmark::DoNotOptimize(index->size());
  }
}
BENCHMARK(BM_IndexStoredArchive50k)->Unit(benchmark::kMillisecond);

// The reference: Info-ZIP listing the same central directory (a process start included, as a
// command-line timer would measure it).
void BM_UnzipListing50k(benchmark::State& state) {
  const std::string cmd = "unzip -Z1 '" + Get().many + "' > /dev/null";
  // The listing runs in a child process, so wall time is the figure to compare; this thread's CPU
  // time covers little beyond starting the shell and waiting.
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
  }
}
BENCHMARK(BM_UnzipListing50k)->Unit(benchmark::kMillisecond);

// Makes repetitive but not constant text, so the compressor finds matches without collapsing the
// table. The fixed seed gives all three decoders identical input. The index i % 9 stays within the
// nine characters and never reaches the terminating zero; at i = 0 the byte is 'r' plus 0 to 3, so
// 'r' to 'u'.
std::vector<std::uint8_t> Table16MiB() {
  std::vector<std::uint8_t> b(16 << 20);
  std::mt19937 rng(3);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>("row,cell;"[i % 9] + (rng() % 4));
  return b;
}

void BM_LZ4ContainerDecompress(benchmark::State& state) {
  const auto c = Core::LZ4Util::Compress(Table16MiB());
  for (auto _ : state) benchmark::DoNotOptimize(Core::LZ4Util::Decompress(c).data());
  // Throughput is counted in decompressed bytes, as in the two raw variants, so the three rates
  // compare directly.
  state.SetBytesProcessed(state.iterations() * (16 << 20));
}
BENCHMARK(BM_LZ4ContainerDecompress)->Unit(benchmark::kMillisecond);

void BM_LZ4RawDecompress(benchmark::State& state) {
  const auto c = Core::LZ4Util::Compress(Table16MiB());
  std::vector<char> out(16 << 20);
  for (auto _ : state) {
    // The raw block starts 8 bytes into the container, so pointer and length both shift by 8. The
    // one output buffer is reused, which leaves allocation and first-touch page costs out of this
    // figure.
    benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(c.data() + 8), out.data(),
                                                 static_cast<int>(c.size() - 8), static_cast<int>(out.size())));
  }
  state.SetBytesProcessed(state.iterations() * (16 << 20));
}
BENCHMARK(BM_LZ4RawDecompress)->Unit(benchmark::kMillisecond);

// Raw liblz4 into a fresh buffer each time, as the container must hand out a new array.
void BM_LZ4RawDecompressFreshBuffer(benchmark::State& state) {
  const auto c = Core::LZ4Util::Compress(Table16MiB());
  for (auto _ : state) {
    // Plain new[] leaves the chars uninitialised; a vector or make_unique would add a 16 MiB zero
    // fill to each pass.
    std::unique_ptr<char[]> out(new char[16 << 20]);
    benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(c.data() + 8), out.get(),
                                                 static_cast<int>(c.size() - 8), 16 << 20));
  }
  state.SetBytesProcessed(state.iterations() * (16 << 20));
}
BENCHMARK(BM_LZ4RawDecompressFreshBuffer)->Unit(benchmark::kMillisecond);

struct LargeArchive {
  std::shared_ptr<ArchiveFile> file;
  std::optional<BundleSystem::ZipIndex> index;
  LargeArchive() { BundleSystem::AppendZipArchive(Get().large, file, index); }
};

// Initialisation of a local static is thread-safe: when the eight loader threads arrive together,
// one indexes the archive and the others wait for it.
LargeArchive& Large() {
  static LargeArchive a;
  return a;
}

void BM_EntryStreamRead64KiB(benchmark::State& state) {
  auto& a = Large();
  // Index keys leave out the "assets/" prefix that the script wrote; at() throws if the name is
  // absent.
  Core::BundleStreamZIP s(a.index->at("large.bundle"), a.file, false);
  std::vector<std::uint8_t> buf(64 << 10);
  for (auto _ : state) {
    // A read of 0 means the end of the entry. With full reads, 256 MiB takes 4,096 passes, and the
    // next one rewinds.
    if (s.Read(buf, 0, static_cast<std::int32_t>(buf.size())) == 0) s.SetPosition(0);
  }
  state.SetBytesProcessed(state.iterations() * (64 << 10));
}
BENCHMARK(BM_EntryStreamRead64KiB);

void BM_Pread64KiB(benchmark::State& state) {
  auto& a = Large();
  const auto entry = a.index->at("large.bundle");
  const int fd = ::open(Get().large.c_str(), O_RDONLY);
  std::vector<std::uint8_t> buf(64 << 10);
  std::int64_t p = 0;
  for (auto _ : state) {
    // Wraps before a read could cross into the next entry's bytes. At p = 268,435,456 another
    // 65,536 exceeds the entry size, so p returns to 0 and the read still transfers a full block.
    if (p + static_cast<std::int64_t>(buf.size()) > entry.size) p = 0;
    benchmark::DoNotOptimize(::pread(fd, buf.data(), buf.size(), entry.offset + p));
    p += static_cast<std::int64_t>(buf.size());
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * (64 << 10));
}
BENCHMARK(BM_Pread64KiB);

// Eight loader threads, each on its own entry of one shared archive file.
void BM_EntryStreamsEightThreads(benchmark::State& state) {
  auto& a = Large();
  // Each thread has its own stream position and buffer and shares just the archive file. Thread 3
  // reads part3.bundle, rewinding after 128 full blocks of its 8 MiB.
  Core::BundleStreamZIP s(a.index->at("part" + std::to_string(state.thread_index() % 8) + ".bundle"),
                          a.file, false);
  std::vector<std::uint8_t> buf(64 << 10);
  for (auto _ : state) {
    if (s.Read(buf, 0, static_cast<std::int32_t>(buf.size())) == 0) s.SetPosition(0);
  }
  state.SetBytesProcessed(state.iterations() * (64 << 10));
}
// Wall time makes the reported rate the combined throughput of the eight threads.
BENCHMARK(BM_EntryStreamsEightThreads)->Threads(8)->UseRealTime();

// 300 file streams read round-robin: most reads must first evict another stream and reopen.
void BM_PooledFileStreamsRoundRobin(benchmark::State& state) {
  std::vector<std::unique_ptr<Core::BundleStreamFile>> streams;
  for (const auto& p : Get().plainFiles) streams.push_back(std::make_unique<Core::BundleStreamFile>(p, false));
  std::vector<std::uint8_t> buf(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    // A stream comes up again after the 299 others have been read, which keeps reuse of an open
    // descriptor rare.
    auto& s = *streams[i++ % streams.size()];
    if (s.Read(buf, 0, 4096) == 0) s.SetPosition(0);
  }
  streams.clear();
}
BENCHMARK(BM_PooledFileStreamsRoundRobin);

void BM_OpenReadClosePerRead(benchmark::State& state) {
  const auto& files = Get().plainFiles;
  std::vector<std::int64_t> pos(files.size(), 0);
  std::vector<std::uint8_t> buf(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ % files.size();
    const int fd = ::open(files[k].c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), pos[k]);
    // Keeps a position per file, since the descriptor does not survive the pass. A 64 KiB file
    // gives 16 reads of 4,096 bytes; the 17th returns 0 and starts it over.
    pos[k] = n == 0 ? 0 : pos[k] + n;
    ::close(fd);
  }
}
BENCHMARK(BM_OpenReadClosePerRead);

}  // namespace
