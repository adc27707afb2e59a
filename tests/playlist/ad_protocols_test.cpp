// Which protocols a playlist text's entries may reach. The text comes from an ad server, so
// every entry, ad or main, may name local files and HTTP(S) only; what the app names itself
// (its data source URL, its post-roll URLs) is opened with whatever protocol it names. Each
// case watches the one thing its URL would open (a local file, a loopback HTTP path, a
// loopback TCP port) and tells whether it was opened.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "HttpServer.h"
#include "ParsesList.h"
#include "PlayingPlaylist.h"

namespace {

constexpr auto kAnswerTimeout = std::chrono::seconds(20);

// A copy of a clip of this test's own, so that no other test's opens are seen.
class WatchedFile {
 public:
  explicit WatchedFile(const std::string& clip) {
    path_ = testing::TempDir() + "/ad_protocols_" + std::to_string(getpid()) + "_" + clip;
    std::system(("cp '" + testMedia(clip) + "' '" + path_ + "'").c_str());
    fd_ = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(fd_, path_.c_str(), IN_OPEN);
  }
  ~WatchedFile() {
    close(fd_);
    std::remove(path_.c_str());
  }
  const std::string& path() const { return path_; }
  bool opened() const {
    char events[4096];
    return read(fd_, events, sizeof(events)) > 0;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// A loopback port that listens and never answers; a connection shows as a pending accept.
class SilentPort {
 public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { close(fd_); }
  int port() const { return port_; }
  bool connected() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct Watches {
  HttpServer server{testMedia("")};
  WatchedFile file{kAdRed.file};
  SilentPort port;
  bool served(const std::string& path) {
    for (const HttpServer::Request& r : server.requests())
      if (r.path.find(path) != std::string::npos) return true;
    return false;
  }
};

struct Case {
  const char* name;
  std::string (*url)(Watches& w);
  bool (*opened)(Watches& w);
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"concat", [](Watches& w) { return "concat:" + w.file.path() + "|" + w.file.path(); },
     [](Watches& w) { return w.file.opened(); }},
    {"subfile", [](Watches& w) { return "subfile,,start,0,end,0,,:" + w.file.path(); },
     [](Watches& w) { return w.file.opened(); }},
    {"async", [](Watches& w) { return "async:" + w.server.url(kAdRed.file); },
     [](Watches& w) { return w.served(kAdRed.file); }},
    {"cache", [](Watches& w) { return "cache:" + w.server.url(kAdRed.file); },
     [](Watches& w) { return w.served(kAdRed.file); }},
    {"tcp", [](Watches& w) { return "tcp://127.0.0.1:" + std::to_string(w.port.port()); },
     [](Watches& w) { return w.port.connected(); }},
};

class EntryProtocol : public testing::TestWithParam<Case> {};

// An ad entry naming the protocol is refused before anything is opened for it: its engine
// reports the failed open (or the ad is passed over), and nothing the URL names was touched.
TEST_P(EntryProtocol, AnAdEntryOfAPlaylistTextOpensNothing) {
  Watches w;
  ASSERT_TRUE(w.server.running());
  PlayingPlaylist p;
  const std::string url = GetParam().url(w);
  ASSERT_EQ(p.player.setDataSource(playlistText({kAdRed}, testMedia(kMainMagenta.file), 6, {url}).c_str()), 0);
  p.player.prepareAsync();
  const int answer = p.events->waitForAny({NPLAYER_APP_OPEN_FAILED, NPLAYER_APP_AD_SKIPPED, NPLAYER_APP_PREPARED},
                                          kAnswerTimeout);
  EXPECT_TRUE(answer == NPLAYER_APP_OPEN_FAILED || answer == NPLAYER_APP_AD_SKIPPED) << answer;
  EXPECT_FALSE(GetParam().opened(w)) << url;
}

// The same URL named by the app is opened (so the refusal above is the whitelist's doing,
// not a protocol this FFmpeg lacks).
TEST_P(EntryProtocol, TheAppsOwnUrlKeepsTheProtocol) {
  Watches w;
  ASSERT_TRUE(w.server.running());
  PlayingPlaylist p;
  const std::string url = GetParam().url(w);
  ASSERT_EQ(p.player.setDataSource(url.c_str()), 0);
  p.player.prepareAsync();
  p.events->waitForAny({NPLAYER_APP_OPEN_FAILED, NPLAYER_APP_PREPARED}, kAnswerTimeout);
  EXPECT_TRUE(GetParam().opened(w)) << url;
}

INSTANTIATE_TEST_SUITE_P(Protocols, EntryProtocol, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A post-roll the app adds is its own URL too: it plays whatever protocol it names.
TEST(AppUrls, APostRollKeepsItsProtocol) {
  Watches w;
  ASSERT_TRUE(w.server.running());
  PlayingPlaylist p;
  ASSERT_EQ(p.player.addPostADUrl(("cache:" + w.server.url(kPostYellow.file)).c_str()), 0);
  ASSERT_TRUE(p.play(testMedia(kAdRed.file)));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kAnswerTimeout));
  EXPECT_TRUE(w.served(kPostYellow.file));
  EXPECT_EQ(p.events->count(NPLAYER_APP_AD_STARTED), 1);
}

}  // namespace
