// The cause an error event gives (its arg2, an app's onError `extra`): Android's public
// MEDIA_ERROR_* extras, from FFmpeg's error and the engine's reason, so that an app tells a
// missing file from a broken one, an unsupported format or a dead server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <string>
#include <vector>

#include "HttpServer.h"
#include "NErrorCause.h"
#include "NPlayer.h"
#include "RecordingListener.h"
#include "TestMedia.h"

namespace {

TEST(ErrorCause, FfmpegErrorsMapToAndroidsExtras) {
  struct Case {
    int av_error;
    int cause;
  };
  const Case cases[] = {
      {AVERROR(ENOENT), NPLAYER_CAUSE_IO},
      {AVERROR(EACCES), NPLAYER_CAUSE_IO},
      {AVERROR(ECONNREFUSED), NPLAYER_CAUSE_IO},
      {AVERROR(ECONNRESET), NPLAYER_CAUSE_IO},
      {AVERROR_HTTP_NOT_FOUND, NPLAYER_CAUSE_IO},
      {AVERROR_HTTP_FORBIDDEN, NPLAYER_CAUSE_IO},
      {AVERROR_HTTP_SERVER_ERROR, NPLAYER_CAUSE_IO},
      {AVERROR(ETIMEDOUT), NPLAYER_CAUSE_TIMED_OUT},
      {AVERROR_INVALIDDATA, NPLAYER_CAUSE_MALFORMED},
      {AVERROR_EOF, NPLAYER_CAUSE_MALFORMED},
      {AVERROR_DECODER_NOT_FOUND, NPLAYER_CAUSE_UNSUPPORTED},
      {AVERROR_DEMUXER_NOT_FOUND, NPLAYER_CAUSE_UNSUPPORTED},
      {AVERROR_PROTOCOL_NOT_FOUND, NPLAYER_CAUSE_UNSUPPORTED},
      {AVERROR_PATCHWELCOME, NPLAYER_CAUSE_UNSUPPORTED},
      {AVERROR(ESPIPE), NPLAYER_CAUSE_UNSUPPORTED},
      {AVERROR(ENOMEM), NPLAYER_CAUSE_UNKNOWN},
      {0, NPLAYER_CAUSE_UNKNOWN},
  };
  for (const Case& c : cases) {
    // av_err2str is a C compound literal, which C++ compilers take or refuse by target.
    char name[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(c.av_error, name, sizeof name);
    EXPECT_EQ(errorCause(c.av_error), c.cause) << name;
  }
}

// A loopback port nothing listens on: bound by the system, then let go.
int deadPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// Sources that cannot be played, opened through the engine: the event and its cause.
TEST(ErrorCause, UnplayableSourcesFailWithTheirCause) {
  HttpServer server(testMedia(""));
  ASSERT_TRUE(server.running());
  const int dead = deadPort();
  ASSERT_GT(dead, 0);
  struct Case {
    std::string source;
    int event;
    int cause;
  };
  const Case cases[] = {
      {testMedia("missing.mp4"), NPLAYER_EVENT_OPEN_FAILED, NPLAYER_CAUSE_IO},
      {realMedia("broken.mp4"), NPLAYER_EVENT_OPEN_FAILED, NPLAYER_CAUSE_MALFORMED},
      {testMedia("unknown_codec.wav"), NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_UNSUPPORTED},
      // 32-bit FLAC, which this FFmpeg has a decoder for by name but cannot decode: no
      // decoder, whatever the container.
      {testMedia("flac32.flac"), NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_UNSUPPORTED},
      {testMedia("flac32.mkv"), NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_UNSUPPORTED},
      // Video below one picture a second: not taken here.
      {testMedia("slow_rate.mp4"), NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_UNSUPPORTED},
      {"http://127.0.0.1:" + std::to_string(dead) + "/av.mp4", NPLAYER_EVENT_OPEN_FAILED, NPLAYER_CAUSE_IO},
      {server.url("missing.mp4"), NPLAYER_EVENT_OPEN_FAILED, NPLAYER_CAUSE_IO},
      // Accepted and never answered: the open gives up after the media layer's read time-out.
      {server.url("hang/av.mp4"), NPLAYER_EVENT_OPEN_FAILED, NPLAYER_CAUSE_TIMED_OUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    NPlayer player;
    auto* events = new RecordingListener;  // owned by the player
    player.setListener(events, nullptr);
    ASSERT_EQ(player.setDataSource(c.source.c_str()), 0);
    EXPECT_EQ(player.prepare(), -1);
    const std::vector<RecordedEvent> got = events->events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, c.event);
    EXPECT_EQ(got[0].arg2, c.cause);
    player.release();
  }
}

}  // namespace
