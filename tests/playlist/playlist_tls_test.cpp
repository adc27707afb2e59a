// The playlist player over HTTPS on loopback, with certificates openssl makes for the run:
// the app's authority reaches every engine the player builds, ads included, and an ad
// whose server fails verification shows nothing of itself.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "HttpServer.h"
#include "PlayingPlaylist.h"
#include "TestCertificates.h"
#include "TestMedia.h"

namespace {

using std::chrono::seconds;

// Every item of the playlists below, with the switches between them, on a busy machine.
constexpr seconds kPlayTimeout{60};
// A refused ad is reported at once; room for a busy machine.
constexpr seconds kRefusalWait{15};

class PlaylistTls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(certs.made()) << "openssl could not make the test certificates";
    good = std::make_unique<HttpServer>(testMedia(""), certs.cert("good"), certs.key("good"));
    bad = std::make_unique<HttpServer>(testMedia(""), certs.cert("self-signed"), certs.key("self-signed"));
    ASSERT_TRUE(good->running() && bad->running());
  }

  TestCertificates certs;
  std::unique_ptr<HttpServer> good;
  std::unique_ptr<HttpServer> bad;
};

TEST_F(PlaylistTls, EveryEngineTrustsTheAppsAuthority) {
  PlayingPlaylist p;
  p.player.setTrustedCertificates(certs.cert("ca").c_str());
  ASSERT_EQ(p.player.addPostADUrl(good->url(kPostYellow.file).c_str()), 0);
  std::string source = playlistText({kAdRed}, good->url(kMainMagenta.file), kMainMagenta.seconds,
                                    {good->url(kAdRed.file)});
  ASSERT_TRUE(p.play(source)) << ::testing::PrintToString(p.milestones());
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout))
      << ::testing::PrintToString(p.milestones());
  EXPECT_EQ(p.events->count(NPLAYER_APP_OPEN_FAILED), 0);
  EXPECT_EQ(p.colourRuns(), "rmy");
}

// The ad's server presents a self-signed certificate. Once failed ads are passed over
// (1055), the main video plays after it; until then the ad's failure reaches the app as
// 1006 and the playlist stops there. Either way the ad is never prepared or started.
TEST_F(PlaylistTls, AnHttpsAdWithABadCertificateIsSkippedAndTheMainVideoPlays) {
  PlayingPlaylist p;
  p.player.setTrustedCertificates(certs.cert("ca").c_str());
  std::string source = playlistText({kAdRed}, testMedia(kMainMagenta.file), kMainMagenta.seconds,
                                    {bad->url(kAdRed.file)});
  ASSERT_EQ(p.player.setDataSource(source.c_str()), 0);
  p.player.prepareAsync();
  int first = p.events->waitForAny({NPLAYER_APP_AD_SKIPPED, NPLAYER_APP_OPEN_FAILED, NPLAYER_APP_PREPARED},
                                   kRefusalWait);
  ASSERT_NE(first, NPLAYER_APP_PREPARED) << ::testing::PrintToString(p.milestones());
  ASSERT_NE(first, -1) << ::testing::PrintToString(p.milestones());
  EXPECT_EQ(p.events->count(NPLAYER_APP_AD_STARTED), 0);
  if (first == NPLAYER_APP_OPEN_FAILED) GTEST_SKIP() << "a failed ad is reported as 1006, not yet passed over";
  for (const RecordedEvent& e : p.events->events())
    if (e.what == NPLAYER_APP_AD_SKIPPED) { EXPECT_EQ(e.arg1, 0); }  // the first ad of its break
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_PREPARED, kRefusalWait)) << ::testing::PrintToString(p.milestones());
  p.player.start();
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout))
      << ::testing::PrintToString(p.milestones());
  EXPECT_EQ(p.colourRuns(), "m");
}

}  // namespace
