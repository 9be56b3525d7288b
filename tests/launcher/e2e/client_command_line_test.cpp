// The client's command line: usage errors exit 2 with the usage on stderr; --help lists every key.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ClientRun {
  // Stays -1 when the shell did not exit normally, a value no real exit status can take.
  int status = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the client with `args` (shell words), bounded in time, stdin closed.
ClientRun Client(const std::string& args) {
  // The process id keeps test programs running side by side apart; runs within one program share
  // the name, so they must follow one another.
  const fs::path dir = fs::temp_directory_path() / ("client_cli_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string exe = std::string(RT_BINARY_DIR) + "/launcher/client";
  // `args` stays unquoted so that the shell splits it into words. A client that hangs is ended by
  // `timeout`, which exits 124, so it matches none of the statuses expected below.
  const std::string cmd = "timeout 30 '" + exe + "' " + args + " </dev/null >'" + (dir / "out").string() +
                          "' 2>'" + (dir / "err").string() + "'";
  ClientRun r;
  const int raw = std::system(cmd.c_str());
  // system() answers a wait status, not the exit code: an exit with 2 typically arrives as 512.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // Both files must be read before the folder is removed.
  r.out = Slurp(dir / "out");
  r.err = Slurp(dir / "err");
  fs::remove_all(dir);
  return r;
}

TEST(ClientCommandLine, UsageErrorsExitTwoWithTheUsageOnStderr) {
  // The last case names a settings file as well: the unknown option must win with 2, where an
  // unreadable file gives 1.
  for (const char* args : {"--bogus", "--settings", "--settings=", "stray", "--settings a.json --what"}) {
    const ClientRun r = Client(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("usage: client"), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
}

TEST(ClientCommandLine, HelpListsEverySettingsKeyWithItsDefault) {
  const ClientRun r = Client("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* key : {"package", "dataFolder", "versionBases", "listPublicKey", "maxSeconds", "downloadConsent",
                          "disableAudio", "renderWav"}) {
    // The spaces on both sides make the whole key match, not a part of a longer word.
    EXPECT_NE(r.out.find(std::string("      ") + key + " "), std::string::npos) << key;
  }
  EXPECT_NE(r.out.find("default: 120"), std::string::npos) << r.out;
}

TEST(ClientCommandLine, AnUnreadableSettingsFileIsAnUnusableSettingNotAUsageError) {
  const ClientRun r = Client("--settings=/nonexistent/settings.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read the settings"), std::string::npos) << r.err;
}

}  // namespace
