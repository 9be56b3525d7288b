/*
 * Runs the journal of list lines, the atomic file write and the list signature check against real
 * files in a folder made for each test. A journal record counts once its newline is written:
 * reading skips an unterminated tail, while opening closes it off so that later appends start on a
 * line of their own. Appending works only between Open and Close. The signature test makes its
 * keys with the openssl command, which must be on the path.
 */
#include "launcher/updater/update_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "launcher/updater/list_signature.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart.
    dir_ = fs::temp_directory_path() / ("updater_journal_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a crashed run with the same process id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& n) const { return (dir_ / n).string(); }
  static void Put(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the test reads it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::string s;
    // A function that returns a value can't use ASSERT, so a failed read is recorded and the test
    // goes on with whatever s holds.
    EXPECT_TRUE(ReadWholeFile(path, &s));
    return s;
  }
  fs::path dir_;
};

TEST_F(JournalTest, TornLastLineIsIgnoredAndRepairedOnOpen) {
  const auto path = P("list.settings");
  Put(path, "a|m|1\nb|m|2\nc|m|");  // a crash cut the third record
  EXPECT_EQ(UpdateJournal::ReadLines(path), (std::vector<std::string>{"a|m|1", "b|m|2"}));
  UpdateJournal j;
  ASSERT_TRUE(j.Open(path));
  ASSERT_TRUE(j.Append("d|m|4"));
  j.Close();
  // Without the newline added on opening, the torn tail and the new record would merge into
  // "c|m|d|m|4".
  EXPECT_EQ(Get(path), "a|m|1\nb|m|2\nc|m|\nd|m|4\n");
  // Once ended, the torn record reads back as a full line with an empty size, so callers still
  // have to check each line's fields.
  EXPECT_EQ(UpdateJournal::ReadLines(path), (std::vector<std::string>{"a|m|1", "b|m|2", "c|m|", "d|m|4"}));
}

TEST_F(JournalTest, AppendsCreateAndRefuseEmbeddedNewlinesAndLinks) {
  const auto path = P("j");
  UpdateJournal j;
  ASSERT_TRUE(j.Open(path));
  EXPECT_TRUE(j.Append("x|m|1"));
  // One append must stay one record; this text would read back as two.
  EXPECT_FALSE(j.Append("y\nz"));
  j.Close();
  EXPECT_FALSE(j.Append("late"));
  EXPECT_EQ(Get(path), "x|m|1\n");
  EXPECT_TRUE(UpdateJournal::ReadLines(P("missing")).empty());
  fs::create_symlink(path, P("link"));
  // The link points at a valid journal, so it is the link itself that is refused.
  EXPECT_FALSE(j.Open(P("link")));
}

TEST_F(JournalTest, AtomicWriteReplacesWholeAndLeavesNoTemp) {
  const auto path = P("list.settings.abc");
  Put(path, "old");
  // The mark and the text can share one literal because n is not a hex digit and ends the \xBF
  // escape.
  ASSERT_TRUE(WriteFileAtomically(path, "\xEF\xBB\xBFnew"));
  EXPECT_EQ(Get(path), "\xEF\xBB\xBFnew");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  // Parent folders are not created, so the write reports failure.
  EXPECT_FALSE(WriteFileAtomically(P("no/such/dir/f"), "x"));
}

// Signs with the openssl command line, verifies in process.
TEST_F(JournalTest, ListSignatureChecksKeyAndBytes) {
  const auto key = P("k.pem"), pub = P("k.pub"), list = P("list"), sig = P("list.sig");
  const auto other = P("o.pem"), otherPub = P("o.pub");
  Put(list, "a|0123456789abcdef0123456789abcdef|1\n");
  const std::string cmd = "openssl genpkey -algorithm ed25519 -out " + key + " && openssl pkey -in " + key +
                          " -pubout -out " + pub + " && openssl pkeyutl -sign -rawin -inkey " + key +
                          " -in " + list + " -out " + sig + " && openssl genpkey -algorithm ed25519 -out " +
                          other + " && openssl pkey -in " + other + " -pubout -out " + otherPub;
  ASSERT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0);
  const std::string bytes = Get(list), signature = Get(sig), pem = Get(pub);
  // An ed25519 signature is 64 raw bytes, with no text encoding around it.
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_TRUE(VerifyListSignature(bytes, signature, pem));
  std::string tampered = bytes;
  tampered[0] = 'b';
  EXPECT_FALSE(VerifyListSignature(tampered, signature, pem));
  EXPECT_FALSE(VerifyListSignature(bytes, signature, Get(otherPub)));
  EXPECT_FALSE(VerifyListSignature(bytes, signature.substr(0, 63), pem));
  EXPECT_FALSE(VerifyListSignature(bytes, signature, ""));
  // A PEM header alone is not enough: a key that can't be parsed gives false like any other
  // mismatch.
  EXPECT_FALSE(VerifyListSignature(bytes, signature, "-----BEGIN PUBLIC KEY-----\ngarbage\n"));
  // The content tool's signature verifies the same way.
  const std::string tool = std::string(RT_BINARY_DIR) + "/tools/sign_list";
  // The tool is checked only if it has been built.
  if (fs::exists(tool)) {
    ASSERT_EQ(std::system((tool + " " + key + " " + list + " " + P("tool.sig")).c_str()), 0);
    EXPECT_TRUE(VerifyListSignature(bytes, Get(P("tool.sig")), pem));
  }
}

}  // namespace
}  // namespace updater
