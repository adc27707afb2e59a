/*
 * Sorts FFmpeg error codes into the few causes an app is told, by exact match in one switch, so a
 * code not listed counts as unknown.
 */
#include "NErrorCause.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

#include "NEvents.h"

int errorCause(int av_error) {
  switch (av_error) {
    // AVERROR negates the errno: on Linux ETIMEDOUT is 110, so -110 matches here while a bare 110
    // falls to the default.
    case AVERROR(ETIMEDOUT):
      return NPLAYER_CAUSE_TIMED_OUT;
    case AVERROR(ENOENT):
    case AVERROR(EACCES):
    case AVERROR(EPERM):
    case AVERROR(EIO):
    case AVERROR(ENXIO):
    case AVERROR(EISDIR):
    case AVERROR(ECONNREFUSED):
    case AVERROR(ECONNRESET):
    case AVERROR(ECONNABORTED):
    case AVERROR(ENETDOWN):
    case AVERROR(ENETUNREACH):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(EPIPE):
    case AVERROR_EXIT:
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_NOT_FOUND:
    case AVERROR_HTTP_OTHER_4XX:
    case AVERROR_HTTP_SERVER_ERROR:
      return NPLAYER_CAUSE_IO;
    case AVERROR_INVALIDDATA:
    case AVERROR_EOF:  // at open or probe: the file ends before what its format needs
    case AVERROR(EINVAL):
      return NPLAYER_CAUSE_MALFORMED;
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_PROTOCOL_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND:
    case AVERROR_BSF_NOT_FOUND:
    case AVERROR_PATCHWELCOME:
    case AVERROR_EXPERIMENTAL:
    case AVERROR(ENOSYS):
    case AVERROR(ESPIPE):  // its data lies behind an index this input cannot read back
      return NPLAYER_CAUSE_UNSUPPORTED;
    // Zero lands here too: NDecoderVideo::drop passes its initial 0 when the codec refused
    // nothing, and turns this answer into NPLAYER_CAUSE_MALFORMED.
    default:
      return NPLAYER_CAUSE_UNKNOWN;
  }
}
