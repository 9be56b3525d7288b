// Bundle streams over archive entries and plain files: descrambling of the first 2020 bytes, the
// plain-bundle signature, positions, the pool of 128 open files, and loader threads at once.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "foundation/custom_encryption.h"
#include "foundation/errors.h"
#include "platform/assets/asset_bundle_format.h"
#include "resources/archive/bundle_stream_file.h"
#include "resources/archive/bundle_stream_zip.h"
#include "resources/archive/bundle_system.h"
#include "tests/resources/archive/archive_fixtures.h"

namespace Core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::SeekOrigin;

Bytes Content(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// The writer's side, written out here instead of calling the scrambler: byte q < 2020 of a file
// of length L is XORed with table entry (q + L) mod 256.
Bytes Scramble(Bytes b) {
  const std::size_t L = b.size();
  for (std::size_t q = 0; q < std::min<std::size_t>(2020, L); ++q)
    b[q] ^= CustomEncryption::funnyShifts()[(q + L) % 256];
  return b;
}

enum class Kind { File, Zip };

// One folder with scrambled and plain bundles as files and as stored entries of one archive.
class Bundles {
 public:
  explicit Bundles(const std::string& name) : dir_(archive_test::ScratchDir(name)) {
    std::system(("mkdir -p '" + dir_ + "/assets'").c_str());
  }
  ~Bundles() {
    if (archive_) archive_->Close();
    archive_test::RemoveDir(dir_);
  }

  void Add(const std::string& name, const Bytes& bytes) {
    archive_test::WriteAll(dir_ + "/assets/" + name, bytes);
  }
  void Pack() {
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && zip -q -0 -r pkg.apk assets").c_str()), 0);
    ASSERT_TRUE(BundleSystem::AppendZipArchive(dir_ + "/pkg.apk", archive_, index_));
  }
  std::string Path(const std::string& name) const { return dir_ + "/assets/" + name; }
  std::unique_ptr<platform::Stream> Open(Kind kind, const std::string& name, bool encrypted) {
    if (kind == Kind::File) return std::make_unique<BundleStreamFile>(Path(name), encrypted);
    return std::make_unique<BundleStreamZIP>(index_->at(name), archive_, encrypted);
  }

 private:
  std::string dir_;
  std::shared_ptr<ArchiveFile> archive_;
  std::optional<BundleSystem::ZipIndex> index_;
};

Bytes ReadAt(platform::Stream& s, std::int64_t p, std::int32_t n) {
  s.Seek(p, SeekOrigin::Begin);
  Bytes out(static_cast<std::size_t>(n));
  const std::int32_t got = s.Read(out, 0, n);  // one read: the span rule applies to it
  out.resize(static_cast<std::size_t>(got));
  return out;
}

Bytes Slice(const Bytes& b, std::size_t p, std::size_t n) {
  n = std::min(n, b.size() - std::min(p, b.size()));
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + n));
}

class BundleStreamTest : public ::testing::TestWithParam<Kind> {
 protected:
  void TearDown() override { BundleStreamFile::Clear(); }
};

// Two lengths, so that a key of the position alone (without the length) fails.
TEST_P(BundleStreamTest, ReadsDescrambleExactlyTheFirst2020Bytes) {
  Bundles b("descramble");
  const Bytes a = Content(3000, 1), c = Content(2500, 2);
  b.Add("a.bundle", Scramble(a));
  b.Add("c.bundle", Scramble(c));
  b.Pack();
  struct Span {
    std::int64_t p;
    std::int32_t n;
  };
  // Whole reads from 0, inside the span, across its end, past it, and short reads at 0.
  const Span spans[] = {{0, 3000}, {0, 6}, {100, 500}, {2000, 100}, {2020, 300}, {0, 5}, {0, 1},
                        {1990, 30}, {2019, 2}, {2400, 700}};
  for (const auto& [plain, name] : {std::pair{&a, "a.bundle"}, std::pair{&c, "c.bundle"}}) {
    for (const Span& sp : spans) {
      auto s = b.Open(GetParam(), name, true);
      EXPECT_EQ(ReadAt(*s, sp.p, sp.n), Slice(*plain, sp.p, sp.n)) << name << " " << sp.p << "+" << sp.n;
    }
  }
}

TEST_P(BundleStreamTest, AnySplitOfReadsEqualsOneWholeRead) {
  Bundles b("splits");
  const Bytes a = Content(4100, 3);
  b.Add("a.bundle", Scramble(a));
  b.Pack();
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    auto s = b.Open(GetParam(), "a.bundle", true);
    Bytes got;
    Bytes buf(700);
    for (;;) {
      const auto n = s->Read(buf, 0, 1 + static_cast<std::int32_t>(rng() % 700));
      if (n == 0) break;
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    ASSERT_EQ(got, a) << round;
  }
}

TEST_P(BundleStreamTest, PlainBundlesAndUnencryptedStreamsAreLeftAsTheyAre) {
  Bundles b("plain");
  Bytes plain = Content(3000, 4);
  std::copy(platform::kBundleSignature.begin(), platform::kBundleSignature.end(), plain.begin());
  b.Add("plain.bundle", plain);
  const Bytes a = Content(2500, 5);
  b.Add("a.bundle", Scramble(a));
  b.Pack();

  auto s = b.Open(GetParam(), "plain.bundle", true);
  EXPECT_EQ(ReadAt(*s, 0, 6), Slice(plain, 0, 6));
  EXPECT_EQ(ReadAt(*s, 100, 500), Slice(plain, 100, 500));  // never descrambled later either
  EXPECT_EQ(ReadAt(*s, 0, 3000), plain);

  // A first read under 6 bytes does not test the signature: it is descrambled.
  auto shortFirst = b.Open(GetParam(), "plain.bundle", true);
  EXPECT_EQ(ReadAt(*shortFirst, 0, 5), Slice(Scramble(plain), 0, 5));

  auto raw = b.Open(GetParam(), "a.bundle", false);
  EXPECT_EQ(ReadAt(*raw, 0, 2500), Scramble(a));
}

TEST_P(BundleStreamTest, PositionsEndsAndUnsupportedOperations) {
  Bundles b("positions");
  const Bytes a = Content(3000, 6);
  b.Add("a.bundle", Scramble(a));
  b.Pack();
  auto s = b.Open(GetParam(), "a.bundle", true);
  Bytes buf(64);
  EXPECT_EQ(s->Length(), 3000);
  EXPECT_EQ(s->Seek(-10, SeekOrigin::End), 2990);
  EXPECT_EQ(s->Read(buf, 0, 64), 10);
  EXPECT_EQ(s->Read(buf, 0, 64), 0);
  EXPECT_EQ(s->Seek(5000, SeekOrigin::Begin), 5000);  // past the end is allowed
  EXPECT_EQ(s->Read(buf, 0, 64), 0);
  EXPECT_THROW(s->Seek(-1, SeekOrigin::Begin), ArgumentError);
  EXPECT_THROW(s->Seek(-6000, SeekOrigin::Current), ArgumentError);
  EXPECT_THROW(s->SetPosition(-3), ArgumentError);
  EXPECT_EQ(s->Position(), 5000);
  s->SetPosition(100);
  EXPECT_EQ(s->Read(buf, 0, 64), 64);
  EXPECT_EQ(buf, Slice(a, 100, 64));
  for (auto op : {+[](platform::Stream& x) { x.Flush(); },
                  +[](platform::Stream& x) { x.SetLength(1); },
                  +[](platform::Stream& x) { x.Write(Bytes(1), 0, 1); }}) {
    try {
      op(*s);
      ADD_FAILURE() << "no error";
    } catch (const NotSupported& e) {
      EXPECT_STREQ(e.what(), "Not supported yet. :( ");
    }
  }
  s->Dispose();
  EXPECT_THROW(s->Read(buf, 0, 64), IOError);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BundleStreamTest, ::testing::Values(Kind::File, Kind::Zip),
                         [](const auto& info) { return info.param == Kind::File ? "File" : "Zip"; });

// ---------------------------------------------------------------------------------------------
// The pool of open files.

class BundlePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BundleStreamFile::Clear();
    bundles_ = std::make_unique<Bundles>("pool");
    for (int i = 0; i < 140; ++i) {
      contents_.push_back(Content(300, 100 + static_cast<unsigned>(i)));
      bundles_->Add(std::to_string(i), contents_.back());
    }
  }
  void TearDown() override {
    streams_.clear();
    BundleStreamFile::Clear();
  }
  BundleStreamFile& OpenNext() {
    const int i = static_cast<int>(streams_.size());
    streams_.push_back(std::make_unique<BundleStreamFile>(bundles_->Path(std::to_string(i)), false));
    return *streams_.back();
  }
  Bytes ReadSome(int i, std::int32_t n) {
    Bytes buf(static_cast<std::size_t>(n));
    buf.resize(static_cast<std::size_t>(streams_[static_cast<std::size_t>(i)]->Read(buf, 0, n)));
    return buf;
  }

  std::unique_ptr<Bundles> bundles_;
  std::vector<Bytes> contents_;
  std::vector<std::unique_ptr<BundleStreamFile>> streams_;
};

TEST_F(BundlePoolTest, The129thOpenClosesTheOldestWhichReopensWhereItWas) {
  for (int i = 0; i < 128; ++i) OpenNext();
  EXPECT_EQ(ReadSome(0, 100), Slice(contents_[0], 0, 100));
  EXPECT_EQ(BundleStreamFile::PooledCount(), 128);
  OpenNext();
  EXPECT_EQ(BundleStreamFile::PooledCount(), 128);
  EXPECT_FALSE(streams_[0]->HoldsFile());
  EXPECT_TRUE(streams_[1]->HoldsFile());
  EXPECT_TRUE(streams_[128]->HoldsFile());

  EXPECT_EQ(ReadSome(0, 100), Slice(contents_[0], 100, 100));  // reopened at its position
  EXPECT_TRUE(streams_[0]->HoldsFile());
  EXPECT_FALSE(streams_[1]->HoldsFile());  // the next oldest made room
  EXPECT_EQ(BundleStreamFile::PooledCount(), 128);
}

TEST_F(BundlePoolTest, DisposedSlotsArePassedOverAndClearKeepsStreamsUsable) {
  for (int i = 0; i < 128; ++i) OpenNext();
  streams_[0]->Dispose();
  streams_[2].reset();  // destroyed without Dispose: leaves the pool too
  // A withdrawn slot counts until eviction passes it: the next open drops slot 0 on its way and
  // closes stream 1, the oldest live one.
  OpenNext();
  EXPECT_FALSE(streams_[1]->HoldsFile());
  EXPECT_TRUE(streams_[3]->HoldsFile());
  EXPECT_EQ(BundleStreamFile::PooledCount(), 126);
  OpenNext();  // room without evicting
  EXPECT_TRUE(streams_[3]->HoldsFile());
  EXPECT_EQ(BundleStreamFile::PooledCount(), 127);
  OpenNext();  // passes stream 2's emptied slot and closes stream 3
  EXPECT_FALSE(streams_[3]->HoldsFile());
  EXPECT_TRUE(streams_[4]->HoldsFile());
  EXPECT_EQ(BundleStreamFile::PooledCount(), 127);

  EXPECT_EQ(ReadSome(5, 50), Slice(contents_[5], 0, 50));
  BundleStreamFile::Clear();
  EXPECT_EQ(BundleStreamFile::PooledCount(), 0);
  EXPECT_FALSE(streams_[5]->HoldsFile());
  EXPECT_EQ(ReadSome(5, 50), Slice(contents_[5], 50, 50));
  EXPECT_EQ(BundleStreamFile::PooledCount(), 1);
}

TEST_F(BundlePoolTest, AMissingFileRaisesAndTakesNoSlot) {
  try {
    BundleStreamFile s(bundles_->Path("none"), true);
    ADD_FAILURE() << "no error";
  } catch (const IOError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not find file '" + bundles_->Path("none") + "'");
  }
  EXPECT_EQ(BundleStreamFile::PooledCount(), 0);
}

// GCC names the address sanitizer with a macro, Clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#ifndef SANITIZED_BUILD
#define SANITIZED_BUILD 0
#endif

// In a child process: lowers the descriptor limit, uses up every descriptor and opens a stream;
// exits 0 when that raised the out-of-descriptors error.
[[noreturn]] void OpenWithoutDescriptors(const std::string& path) {
  int highest = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) highest = fd;
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(highest + 1);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
  while (::open("/dev/null", O_RDONLY) >= 0) {
  }
  int code = 3;
  try {
    BundleStreamFile s(path, false);
  } catch (const IOError& e) {
    code = std::string(e.what()).find("Too many open files") != std::string::npos ? 0 : 4;
  }
  ::_exit(code);
}

// Out of descriptors, an open waits a bounded time and then raises; it never hangs.
TEST_F(BundlePoolTest, OutOfDescriptorsRaisesAfterABoundedWait) {
#if SANITIZED_BUILD
  // The sanitizer builds (GCC's and Clang's) carry the undefined-behaviour checks, whose
  // dynamic-type check probes memory through a pipe on its first look at a type: with no
  // descriptor left the probe fails and it reports a sound object as having no valid vtable.
  // The thread-sanitizer and plain builds run it.
  GTEST_SKIP() << "needs descriptors for the sanitizer's own probes";
#endif
  EXPECT_EXIT(OpenWithoutDescriptors(bundles_->Path("0")), ::testing::ExitedWithCode(0), "");
}

// Loader threads read at once: file streams beyond the pool's capacity (constant eviction), entry
// streams sharing one archive file, and a Clear now and then. Every byte must come back right.
TEST(BundleStreamStress, LoaderThreadsReadAtOnce) {
  Bundles b("stress");
  constexpr int kFiles = 160;
  constexpr int kThreads = 8;
  std::vector<Bytes> contents;
  for (int i = 0; i < kFiles; ++i) {
    contents.push_back(Content(2500 + static_cast<std::size_t>(i), 500 + static_cast<unsigned>(i)));
    b.Add(std::to_string(i), Scramble(contents.back()));
  }
  b.Pack();
  std::vector<std::unique_ptr<platform::Stream>> streams;
  for (int i = 0; i < kFiles; ++i)
    streams.push_back(b.Open(i % 2 == 0 ? Kind::File : Kind::Zip, std::to_string(i), true));

  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      Bytes buf(1024);
      for (int k = 0; k < 1500; ++k) {
        // Each stream belongs to one thread, as the engine hands a bundle to one loader.
        const int i = t + kThreads * static_cast<int>(rng() % (kFiles / kThreads));
        platform::Stream& s = *streams[static_cast<std::size_t>(i)];
        const auto p = static_cast<std::int64_t>(rng() % 2600);
        const auto n = 1 + static_cast<std::int32_t>(rng() % 1024);
        s.Seek(p, SeekOrigin::Begin);
        const std::int32_t got = s.Read(buf, 0, n);
        if (Bytes(buf.begin(), buf.begin() + got) != Slice(contents[static_cast<std::size_t>(i)], static_cast<std::size_t>(p), static_cast<std::size_t>(n)))
          ++failures;
      }
    });
  }
  std::thread clearer([&] {
    for (int k = 0; k < 20 && !done.load(); ++k) {
      BundleStreamFile::Clear();
      std::this_thread::yield();
    }
  });
  for (auto& th : threads) th.join();
  done = true;
  clearer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(BundleStreamFile::PooledCount(), BundleStreamFile::kPoolCapacity);
  streams.clear();
  EXPECT_EQ(BundleStreamFile::PooledCount(), 0);
}

}  // namespace
}  // namespace Core
