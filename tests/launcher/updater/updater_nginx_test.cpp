// The updater end to end on the headless engine: nginx on 127.0.0.1 serves the version answer,
// the signed CDN list and the files; one version base is a closed port and one answers 404.
#include "tests/launcher/updater/updater_fixture.h"

namespace {

using namespace updater_test;

TEST_F(UpdaterNginxTest, FirstGoodAnswerWinsAndTheSignedListIsDownloaded) {
  const std::string a(300, 'a'), b(100, 'b'), empty;
  const std::string voice = Line("audio/soundbanks/korean/v.bnk", "v");
  const std::string list = Line("a.bin", a) + "\r\n" + voice + "\n" + Line("dir/b.bin", b) + "\n" + Line("e.bin", empty) + "\n";
  ServeVersionAnswer();
  ServeFile("a.bin", a);
  ServeFile("dir/b.bin", b);
  ServeFile("e.bin", empty);
  ServeList(list);
  // Partial files of an older run are swept first; the sweep never follows a link out.
  fs::create_directories(root_ + "/data/GameRes/old");
  WriteFile(root_ + "/data/GameRes/old/x.bin.tmp", "partial");
  fs::create_directories(root_ + "/outside");
  WriteFile(root_ + "/outside/keep.tmp", "keep");
  fs::create_directory_symlink(root_ + "/outside", root_ + "/data/GameRes/link");
  int completed = 0;
  Start(&completed);
  ASSERT_TRUE(Until([&] { return completed > 0; }));
  const std::string game = root_ + "/data/GameRes/";
  EXPECT_FALSE(fs::exists(game + "old/x.bin.tmp"));
  EXPECT_TRUE(fs::exists(root_ + "/outside/keep.tmp"));
  EXPECT_EQ(Read(game + "a.bin"), a);
  EXPECT_EQ(Read(game + "dir/b.bin"), b);
  EXPECT_TRUE(fs::exists(game + "e.bin"));
  EXPECT_FALSE(fs::exists(game + "audio"));
  auto journal = updater::UpdateJournal::ReadLines(game + "/list.settings");
  std::sort(journal.begin(), journal.end());
  EXPECT_EQ(journal, (std::vector<std::string>{Line("a.bin", a), Line("dir/b.bin", b), Line("e.bin", empty)}));
  EXPECT_EQ(Read(game + "VoicePackage.settings"), base_ + "/cdn\n" + voice + "\n");
  const std::string cache = game + "/list.settings." + Md5(base_ + "/cdn");
  EXPECT_EQ(Read(cache), "\xEF\xBB\xBF" + list);
  Until([] { return false; }, 100);
  EXPECT_EQ(completed, 1);

  // A second start finds everything current: nothing is fetched again, and it finishes.
  fs::remove(www_ + "/cdn/list.settings");
  int again = 0;
  Start(&again);
  ASSERT_TRUE(Until([&] { return again > 0; }));
  EXPECT_EQ(updater::UpdateJournal::ReadLines(game + "/list.settings").size(), 3u);
}

// The cached list is checked against its signature again when it is read: one changed in the
// folder since is dropped and the signed list fetched again, and what the change names never comes.
TEST_F(UpdaterNginxTest, ACachedListChangedSinceIsFetchedAgain) {
  const std::string a(300, 'a'), x(200, 'x');
  ServeVersionAnswer();
  ServeFile("a.bin", a);
  ServeFile("x.bin", x);
  ServeList(Line("a.bin", a) + "\n");
  int completed = 0;
  Start(&completed);
  ASSERT_TRUE(Until([&] { return completed > 0; }));
  const std::string game = root_ + "/data/GameRes/";
  const std::string cache = game + "list.settings." + Md5(base_ + "/cdn");
  ASSERT_TRUE(fs::exists(cache));
  WriteFile(cache, "\xEF\xBB\xBF" + Line("a.bin", a) + "\n" + Line("x.bin", x) + "\n");
  int again = 0;
  Start(&again);
  ASSERT_TRUE(Until([&] { return again > 0; }));
  EXPECT_TRUE(Logged("cached list does not verify, fetching again"));
  EXPECT_FALSE(fs::exists(game + "x.bin"));
  EXPECT_EQ(Read(cache), "\xEF\xBB\xBF" + Line("a.bin", a) + "\n");
}

TEST_F(UpdaterNginxTest, ListWithBadSignatureIsNeitherUsedNorCached) {
  ServeVersionAnswer();
  ServeFile("a.bin", "aaa");
  ServeList(Line("a.bin", "aaa") + "\n", /*sign=*/false);
  int completed = 0;
  Start(&completed);
  ASSERT_TRUE(Until([&] { return Logged("signature does not verify"); }));
  Until([] { return false; }, 200);
  EXPECT_EQ(completed, 0);
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/a.bin"));
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/list.settings." + Md5(base_ + "/cdn")));
}

TEST_F(UpdaterNginxTest, SignedListWithAnEscapingPathIsABadList) {
  ServeVersionAnswer();
  ServeList(Line("ok.bin", "ok") + "\n" + Line("../../evil.bin", "evil") + "\n");
  int completed = 0;
  Start(&completed);
  ASSERT_TRUE(Until([&] { return Alerts() == 1; }));  // the list-failure alert
  Until([] { return false; }, 100);
  EXPECT_EQ(completed, 0);
  EXPECT_TRUE(Logged("bad list"));
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/ok.bin"));
  EXPECT_FALSE(fs::exists(root_ + "/evil.bin"));
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/list.settings." + Md5(base_ + "/cdn")));
}

TEST_F(UpdaterNginxTest, WrongFileIsRetriedAfterAPauseAndCountedExactly) {
  const std::string good(1000, 'g');
  ServeVersionAnswer();
  ServeFile("f.bin", std::string(1000, 'x'));  // same size, other bytes: the digest fails
  ServeList(Line("f.bin", good) + "\n");
  int completed = 0;
  LauncherUpdater* u = Start(&completed);
  ASSERT_TRUE(Until([&] { return u->failedTransfers() == 1 && u->runningCount() == 0; }));
  EXPECT_EQ(u->queuedCount(), 1u);
  EXPECT_EQ(u->downloadedSizeValue(), 0);
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/f.bin"));
  // Real time stands still: the paused file is not asked for again.
  Until([] { return false; }, 200);
  EXPECT_EQ(u->runningCount(), 0);
  EXPECT_EQ(u->failedTransfers(), 1);
  ServeFile("f.bin", good);
  platform::Time::AdvanceRealtime(1.5);
  ASSERT_TRUE(Until([&] { return completed > 0; }));
  EXPECT_EQ(Read(root_ + "/data/GameRes/f.bin"), good);
}

TEST_F(UpdaterNginxTest, RetryAlertOnlyAfterEveryBaseFailedThenANewAttempt) {
  fs::create_directories(www_ + "/bad/g1");
  WriteFile(www_ + "/bad/g1/op1", "not json");
  ServeList("notes without a bar\n");  // nothing to download
  int completed = 0;
  Start(&completed, "/bad");
  ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
  Until([] { return false; }, 100);
  EXPECT_EQ(Alerts(), 1);  // one alert for the attempt, not one per failure
  EXPECT_TRUE(Logged("Get version failed"));
  EXPECT_TRUE(Logged("Get version content error"));
  // The third base now answers well; the retry button starts a new attempt on all three.
  ServeVersionAnswer();
  fs::copy_file(www_ + "/vs/g1/op1", www_ + "/bad/g1/op1", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(Click("n4"));
  ASSERT_TRUE(Until([&] { return completed > 0; }));
  EXPECT_EQ(Alerts(), 0);
}

TEST_F(UpdaterNginxTest, ConsentAboveFiveMebibytesAndTheDiskGate) {
  const std::string exact(5242880, 'e');
  ServeVersionAnswer();
  ServeFile("exact.bin", exact);
  ServeList(Line("exact.bin", exact) + "\n");
  // Exactly 5 MiB and exactly that much room: no question asked.
  ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size = "5242880";
  int completed = 0;
  Start(&completed);
  ASSERT_TRUE(Until([&] { return completed > 0; }));
  EXPECT_EQ(Alerts(), 0);

  // One byte more needs consent; the first button downloads.
  fs::remove_all(root_ + "/data/GameRes");
  fs::create_directories(root_ + "/data/GameRes");
  const std::string more(5242881, 'm');
  ServeFile("more.bin", more);
  ServeList(Line("more.bin", more) + "\n");
  ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size = "12 GB";  // unparsable: no gate
  int second = 0;
  Start(&second);
  ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
  EXPECT_EQ(AlertText(), "msg 5.00MB");
  ASSERT_TRUE(Click("n4"));
  ASSERT_TRUE(Until([&] { return second > 0; }));
  EXPECT_EQ(Read(root_ + "/data/GameRes/more.bin").size(), more.size());

  // One byte less room than needed: the disk alert, and nothing is fetched.
  fs::remove_all(root_ + "/data/GameRes");
  fs::create_directories(root_ + "/data/GameRes");
  ReportSDKV1::ReportSDK::GetInstance().availabel_disk_size = "5242880";
  int third = 0;
  LauncherUpdater* u = Start(&third);
  ASSERT_TRUE(Until([&] { return Alerts() == 1; }));
  EXPECT_EQ(AlertText(), "msg 5.00MB");
  Until([] { return false; }, 100);
  EXPECT_EQ(u->downloadThreadLimitValue(), 0);
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/more.bin"));
}

TEST_F(UpdaterStallTest, WatchdogRestartsAStalledTransferWhichResumes) {
  StartFaultServer();
  std::string data;
  for (int i = 0; i < 65536; ++i) data.push_back(static_cast<char>('a' + i % 26));
  ServeFile("stall.bin", data);
  ServeList(Line("stall.bin", data) + "\n");
  int completed = 0;
  std::vector<float> progress;
  LauncherUpdater* u = Start(&completed);
  u->OnProgress = Core::CallBack<float, std::string>::Lambda(std::weak_ptr<int>(life_),
                                                             [&](float p, std::string) { progress.push_back(p); });
  ASSERT_TRUE(Until([&] { return u->downloadedSizeValue() == 16384; }));
  // Virtual real time: a tenth of a second per frame while the smoothed speed decays.
  ASSERT_TRUE(Until([&] {
    platform::Time::AdvanceRealtime(0.1);
    return Logged("Aborted: ") || completed > 0;
  }, 60000));
  EXPECT_EQ(completed, 0);
  ASSERT_TRUE(Until([&] {
    platform::Time::AdvanceRealtime(0.1);
    return completed > 0;
  }));
  EXPECT_EQ(Read(root_ + "/data/GameRes/stall.bin"), data);
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress.front(), 20.0f);  // 25 % of the bytes, 80 % of the bar
}

TEST_F(UpdaterStallTest, DestructionAbortsTransfersAndTouchesNothingAfterwards) {
  StartFaultServer();
  const std::string data(65536, 's');
  ServeFile("stall.bin", data);
  ServeList(Line("stall.bin", data) + "\n");
  int completed = 0;
  LauncherUpdater* u = Start(&completed);
  ASSERT_TRUE(Until([&] { return u->downloadedSizeValue() == 16384; }));
  platform::Engine::Destroy(u);
  Until([] { return false; }, 300);
  EXPECT_EQ(completed, 0);
  EXPECT_FALSE(fs::exists(root_ + "/data/GameRes/stall.bin"));
  EXPECT_TRUE(updater::UpdateJournal::ReadLines(root_ + "/data/GameRes//list.settings").empty());
}

}  // namespace
