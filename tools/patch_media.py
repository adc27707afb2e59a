#!/usr/bin/env python3
"""Writes faults the ffmpeg command cannot: patches a box, a header field or a transport
stream of a clip it made. Usage: patch_media.py FAULT IN OUT [ARGS]

  fourcc FROM TO          rename a sample entry (a codec no decoder takes)
  drop-pid PID            an MPEG-TS without the packets of one PID (a stream described
                          by its program table but never carried: no sample description)
  zero-durations          an MP4 whose mvhd, tkhd and mdhd durations are 0
  preroll MS SAMPLES      an MP4 edit list starting SAMPLES later and MS shorter: that many
                          samples of packets lie before time 0, as encoders write pre-skip
  movie-duration SECONDS  an MP4 whose mvhd, tkhd, mdhd and mehd durations claim SECONDS
                          (each must fit its 32-bit field in its time scale)
  avi-audio-rate FACTOR   an AVI whose audio stream header rate is FACTOR times its own,
                          so that its packets are stamped FACTOR times too close together
  flac-bits BITS          a FLAC whose STREAMINFO says BITS bits a sample
"""
import struct
import sys

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl', b'mvex', b'edts'}


def boxes(data, start, end):
    """(type, offset, size) of every box from start to end, into the containers above."""
    offset = start
    while offset + 8 <= end:
        size, kind = struct.unpack('>I4s', data[offset:offset + 8])
        header = 8
        if size == 1:
            size = struct.unpack('>Q', data[offset + 8:offset + 16])[0]
            header = 16
        elif size == 0:
            size = end - offset
        yield kind, offset, size
        if kind in CONTAINERS:
            yield from boxes(data, offset + header, offset + size)
        offset += size


def full_box_times(data, offset):
    """Offset and width of the duration field of an mvhd, tkhd or mdhd box at offset."""
    kind = data[offset + 4:offset + 8]
    version = data[offset + 8]
    times = 16 if version == 1 else 8  # creation and modification times
    width = 8 if version == 1 else 4
    after_times = offset + 12 + times
    # tkhd: track id and a reserved word; mvhd and mdhd: the time scale.
    field = after_times + (8 if kind == b'tkhd' else 4)
    return field, width


def put(data, field, width, value):
    data[field:field + width] = value.to_bytes(width, 'big')


def fourcc(data, old, new):
    at = data.find(old.encode())
    if at < 0:
        sys.exit('no ' + old)
    data[at:at + 4] = new.encode()


def drop_pid(data, pid):
    packets = [bytes(data[i:i + 188]) for i in range(0, len(data), 188)]
    kept = [p for p in packets if ((p[1] & 0x1f) << 8 | p[2]) != pid]
    data[:] = b''.join(kept)


def zero_durations(data):
    for kind, offset, _ in boxes(data, 0, len(data)):
        if kind in (b'mvhd', b'tkhd', b'mdhd'):
            field, width = full_box_times(data, offset)
            put(data, field, width, 0)


def preroll(data, ms, samples):
    for kind, offset, _ in boxes(data, 0, len(data)):
        if kind == b'elst':
            if data[offset + 8] != 0:
                sys.exit('version 1 edit lists are not written here')
            duration, media_time = struct.unpack('>Ii', data[offset + 16:offset + 24])
            data[offset + 16:offset + 24] = struct.pack('>Ii', duration - ms, media_time + samples)
            return
    sys.exit('no edit list')


def movie_duration(data, seconds):
    scale = 0  # the movie's, which tkhd and mehd count in too
    for kind, offset, _ in boxes(data, 0, len(data)):
        if kind in (b'mvhd', b'tkhd', b'mdhd'):
            field, width = full_box_times(data, offset)
            if kind == b'mvhd':
                scale = struct.unpack('>I', data[field - 4:field])[0]
            own = struct.unpack('>I', data[field - 4:field])[0] if kind == b'mdhd' else scale
            put(data, field, width, seconds * own)
        elif kind == b'mehd':
            put(data, offset + 12, 8 if data[offset + 8] == 1 else 4, seconds * scale)


def avi_audio_rate(data, factor):
    # Each stream's header: 'strh', its size, then fccType 'auds', fccHandler, flags, priority
    # and language, initial frames, scale, rate.
    at = data.find(b'auds')
    while at >= 0 and data[at - 8:at - 4] != b'strh':
        at = data.find(b'auds', at + 4)
    if at < 0:
        sys.exit('no audio stream header')
    rate_at = at + 4 + 4 + 4 + 4 + 4 + 4
    rate = struct.unpack('<I', data[rate_at:rate_at + 4])[0]
    data[rate_at:rate_at + 4] = struct.pack('<I', rate * factor)


def flac_bits(data, bits):
    # fLaC, the STREAMINFO block's 4-byte header, then block and frame sizes (10 bytes), then
    # rate (20 bits), channels - 1 (3 bits), bits - 1 (5 bits) and the total samples (36).
    at = 4 + 4 + 10
    word = int.from_bytes(data[at:at + 8], 'big')
    word = (word & ~(0x1f << 36)) | ((bits - 1) << 36)
    data[at:at + 8] = word.to_bytes(8, 'big')


def main():
    fault, source, target = sys.argv[1:4]
    args = sys.argv[4:]
    data = bytearray(open(source, 'rb').read())
    if fault == 'fourcc':
        fourcc(data, args[0], args[1])
    elif fault == 'drop-pid':
        drop_pid(data, int(args[0], 0))
    elif fault == 'zero-durations':
        zero_durations(data)
    elif fault == 'preroll':
        preroll(data, int(args[0]), int(args[1]))
    elif fault == 'movie-duration':
        movie_duration(data, int(args[0]))
    elif fault == 'avi-audio-rate':
        avi_audio_rate(data, int(args[0]))
    elif fault == 'flac-bits':
        flac_bits(data, int(args[0]))
    else:
        sys.exit(__doc__)
    open(target, 'wb').write(data)


if __name__ == '__main__':
    main()
