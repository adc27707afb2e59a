// The engine against HTTPS servers on loopback, with certificates openssl makes for the
// run: a server whose certificate checks out plays; any other fails the open (1006)
// promptly with nothing played, and so does an HTTPS source that a server sends on to
// plain HTTP. The same for the entries of a playlist text and for the nplayer command.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "FfmpegCli.h"
#include "HttpServer.h"
#include "PlayingEngine.h"
#include "TestCertificates.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// A refused server must be reported well before anyone would call it a hang; the
// handshake fails at once, so only a busy machine makes this take long.
constexpr double kPromptSeconds = 5.0;
// Generous wait for an event that comes in well under kPromptSeconds.
constexpr seconds kEventWait{15};
// The 3 s test clip has played to its end well within this, even on a busy machine.
constexpr seconds kClipPlaysOutWithin{12};

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// `url` as one path segment of the test server's /to/ redirect.
std::string percentEncoded(const std::string& url) {
  std::string out;
  char hex[4];
  for (unsigned char c : url) {
    if (isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      snprintf(hex, sizeof(hex), "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string playlistOf(const std::vector<std::string>& urls) {
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  for (const std::string& url : urls) text += "#EXTINF:3\n" + url + "\n";
  return text;
}

class TlsEngine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(certs.made()) << "openssl could not make the test certificates"; }

  // A server of the media folder with the named certificate of the script.
  std::unique_ptr<HttpServer> serve(const std::string& name) {
    auto server = std::make_unique<HttpServer>(testMedia(""), certs.cert(name), certs.key(name));
    EXPECT_TRUE(server->running());
    return server;
  }

  // Prepares `source` trusting `trust_file` ("" for the system's store) and expects the
  // open to be refused: 1006 promptly, no 1000, and no picture or sound ever played.
  void expectRefused(const std::string& source, const std::string& trust_file, const std::string& what) {
    PlayingEngine e(false);
    e.player.setTrustedCertificates(trust_file.c_str());
    auto t0 = Clock::now();
    ASSERT_EQ(e.player.setDataSource(source.c_str()), 0) << what;
    e.player.prepareAsync();
    EXPECT_EQ(e.events->waitForAny({NPLAYER_EVENT_PREPARED, NPLAYER_EVENT_OPEN_FAILED}, kEventWait),
              NPLAYER_EVENT_OPEN_FAILED)
        << what;
    EXPECT_LT(secondsSince(t0), kPromptSeconds) << what;
    EXPECT_EQ(e.events->count(NPLAYER_EVENT_PREPARED), 0) << what;
    // A refused open leaves nothing to start: a start must not play either.
    EXPECT_EQ(e.player.start(), 0) << what;
    EXPECT_TRUE(e.observer.pictures().empty()) << what;
    EXPECT_EQ(e.observer.audioBytes(), 0) << what;
  }

  // Prepares `source` trusting `trust_file` and plays it to its end.
  void expectPlays(const std::string& source, const std::string& trust_file, const std::string& what) {
    PlayingEngine e(false);
    e.player.setTrustedCertificates(trust_file.c_str());
    ASSERT_TRUE(e.prepare(source)) << what << ": " << ::testing::PrintToString(e.events->events());
    e.player.start();
    EXPECT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, seconds(30))) << what;
    EXPECT_EQ(e.events->count(NPLAYER_EVENT_OPEN_FAILED), 0) << what;
    EXPECT_GT(e.observer.audioBytes(), 0) << what;
  }

  TestCertificates certs;
};

TEST_F(TlsEngine, PlaysFromAServerWhoseCertificateChecksOut) {
  auto server = serve("good");
  std::string url = server->url("av.mp4");
  expectPlays(url, certs.cert("ca"), "by address");
  std::string by_name = "https://localhost:" + std::to_string(server->port()) + "/av.mp4";
  expectPlays(by_name, certs.cert("ca"), "by name");
}

TEST_F(TlsEngine, RefusesEveryServerThatFailsVerification) {
  struct Case {
    const char* server;
    bool trust_test_authority;  // else the system's store only
  };
  const Case cases[] = {
      {"self-signed", true}, {"expired", true}, {"wrong-host", true}, {"untrusted", true},
      // The test authority is nobody's but the test's: not in the system's store.
      {"good", false},
  };
  for (const Case& c : cases) {
    auto server = serve(c.server);
    std::string what = std::string(c.server) + (c.trust_test_authority ? "" : " (system's store)");
    expectRefused(server->url("av.mp4"), c.trust_test_authority ? certs.cert("ca") : "", what);
  }
}

TEST_F(TlsEngine, AnUnreadableTrustFileTrustsNothing) {
  auto server = serve("good");
  expectRefused(server->url("av.mp4"), certs.cert("no-such-file"), "missing trust file");
}

TEST_F(TlsEngine, RefusesARedirectToPlainHttpButFollowsOneToHttps) {
  HttpServer plain(testMedia(""));
  ASSERT_TRUE(plain.running());
  auto server = serve("good");
  expectRefused(server->url("to/" + percentEncoded(plain.url("av.mp4"))), certs.cert("ca"), "to http");
  expectPlays(server->url("to/" + percentEncoded(server->url("av.mp4"))), certs.cert("ca"), "to https");
  // A redirect to a server that fails verification is refused like the server itself.
  auto other = serve("self-signed");
  expectRefused(server->url("to/" + percentEncoded(other->url("av.mp4"))), certs.cert("ca"),
                "to a bad certificate");
  // HTTP sources the app names stay as they were.
  expectPlays(plain.url("av.mp4"), certs.cert("ca"), "plain source");
}

// The clip's index lies at its end: the open asks for the source a second time, and FFmpeg
// follows the source's redirect anew.
TEST_F(TlsEngine, RefusesARedirectToPlainHttpMadeWhileOpening) {
  HttpServer plain(testMedia(""));
  ASSERT_TRUE(plain.running());
  auto server = serve("good");
  std::string url = server->url("switch/1/" + percentEncoded(server->url("av.mp4")) + "/" +
                                percentEncoded(plain.url("av.mp4")));
  expectRefused(url, certs.cert("ca"), "second request sent to http");
}

// The open asks twice; the first read after it is sent on to plain HTTP. Nothing of that
// answer may be played: without the check the 3 s clip would play to its end.
TEST_F(TlsEngine, PlaysNothingOfARedirectToPlainHttpMadeAfterTheOpen) {
  HttpServer plain(testMedia(""));
  ASSERT_TRUE(plain.running());
  auto server = serve("good");
  std::string url = server->url("switch/2/" + percentEncoded(server->url("av.mp4")) + "/" +
                                percentEncoded(plain.url("av.mp4")));
  PlayingEngine e(false);
  e.player.setTrustedCertificates(certs.cert("ca").c_str());
  ASSERT_TRUE(e.prepare(url)) << ::testing::PrintToString(e.events->events());
  e.player.start();
  EXPECT_FALSE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, kClipPlaysOutWithin));
  EXPECT_TRUE(e.observer.pictures().empty());
  EXPECT_EQ(e.observer.audioBytes(), 0);
}

TEST_F(TlsEngine, PlaylistEntriesAreVerifiedToo) {
  HttpServer plain(testMedia(""));
  ASSERT_TRUE(plain.running());
  auto good = serve("good");
  auto bad = serve("wrong-host");
  std::string ca = certs.cert("ca");
  expectPlays(playlistOf({good->url("av.mp4"), good->url("av.mp4")}), ca, "two good entries");
  expectRefused(playlistOf({bad->url("av.mp4"), bad->url("av.mp4")}), ca, "two bad entries");
  expectRefused(playlistOf({bad->url("av.mp4")}), ca, "one bad entry");
  std::string downgraded = good->url("to/" + percentEncoded(plain.url("av.mp4")));
  expectRefused(playlistOf({downgraded, good->url("av.mp4")}), ca, "entry sent to http");
  expectRefused(playlistOf({downgraded}), ca, "one entry sent to http");
}

// HLS: the demuxer opens each segment itself, with only the options it copies from the
// playlist's input; every segment's server is verified all the same.
TEST_F(TlsEngine, HlsSegmentsAreVerifiedToo) {
  const std::string dir = tempMediaPath("tls_hls");
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(ffmpegRun("-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i "
                        "sine=frequency=440:sample_rate=44100:duration=3 -c:v libx264 -preset veryfast "
                        "-pix_fmt yuv420p -g 25 -c:a aac -ac 2 -f hls -hls_time 1 -hls_list_size 0 "
                        "-hls_playlist_type vod -hls_segment_filename '" + dir + "/seg%d.ts' '" + dir + "/index.m3u8'"));
  auto server = std::make_unique<HttpServer>(dir, certs.cert("good"), certs.key("good"));
  auto other = std::make_unique<HttpServer>(dir, certs.cert("self-signed"), certs.key("self-signed"));
  ASSERT_TRUE(server->running() && other->running());
  // The same playlist with every segment on the server that fails verification.
  std::ifstream in(dir + "/index.m3u8");
  std::ostringstream elsewhere;
  for (std::string line; std::getline(in, line);)
    elsewhere << (line.rfind("seg", 0) == 0 ? other->url(line) : line) << "\n";
  std::ofstream(dir + "/elsewhere.m3u8") << elsewhere.str();

  expectPlays(server->url("index.m3u8"), certs.cert("ca"), "segments beside the playlist");
  expectRefused(server->url("elsewhere.m3u8"), certs.cert("ca"), "segments on a bad server");
  std::filesystem::remove_all(dir);
}

TEST_F(TlsEngine, TheCommandVerifiesAndTakesTheAppsAuthority) {
  auto server = serve("good");
  std::string url = server->url("av.mp4");
  CommandRun trusted = runNplayer("'" + url + "' --no-video-output --ca-file '" + certs.cert("ca") + "'");
  EXPECT_EQ(trusted.status, 0) << trusted.output;
  CommandRun refused = runNplayer("'" + url + "' --no-video-output");
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("1006"), std::string::npos) << refused.output;
}

}  // namespace
