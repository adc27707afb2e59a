#!/usr/bin/env bash
# Makes the binding tests' playlist with the ffmpeg command: two pre-roll ads, the main
# video and a post-roll ad, each a solid colour with a tone of its own, so that pixels read
# back tell which item is on the surface. Usage: make_binding_media.sh OUTDIR
set -euo pipefail
out=${1:?usage: make_binding_media.sh OUTDIR}
mkdir -p "$out"
cd "$out"
version=7
if [[ -f .stamp && $(cat .stamp) == "$version" ]]; then exit 0; fi

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
clip() {  # NAME COLOUR SECONDS TONE_HZ
  # The index first, so that a reader over HTTP needs no second request to start.
  ff -f lavfi -i "color=c=$2:s=320x240:r=25:d=$3" -f lavfi -i "sine=frequency=$4:sample_rate=44100:duration=$3" \
     -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -b:a 96k -ac 2 -shortest \
     -movflags +faststart "$1"
}
clip pre0.mp4 red 2 500
clip pre1.mp4 lime 2 700
clip main.mp4 blue 3 900
clip post.mp4 white 2 1100
# A main video long enough to be released in the middle of it.
clip long.mp4 blue 20 900
# The long clip with timestamps that begin late: 10 s late in MP4, and about 1.4 s in
# MPEG-TS, as its muxer writes them.
ff -i long.mp4 -c copy -output_ts_offset 10 late_long.mp4
ff -i long.mp4 -c copy -f mpegts late_long.ts
# Grey steps for surface changes: frame N has luma 20 + 6 * floor(N / 5), a new shade every
# 200 ms, lossless, key frames only at 0 and 4 s, with a tone.
ff -f lavfi -i "nullsrc=size=64x48:rate=25:duration=6,geq=lum='20+6*floor(N/5)':cb=128:cr=128,format=yuv420p" \
   -f lavfi -i "sine=frequency=900:sample_rate=44100:duration=6" \
   -c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv420p -g 100 -keyint_min 100 -sc_threshold 0 -bf 0 \
   -c:a aac -b:a 96k -ac 2 -shortest -movflags +faststart steps.mp4
# Sources that cannot play: pictures that never decode (every byte of every picture packet
# changed), alone and beside the tone; text that is no media; and a WAV whose format tag
# no decoder here takes.
ff -i main.mp4 -c copy -bsf:v noise=amount=1 noised_video.mp4
ff -i main.mp4 -an -c copy -bsf:v noise=amount=1 noised_video_only.mp4
ff -i main.mp4 -c copy -bsf:a noise=amount=1 noised_audio.mp4
echo "not a media file" > not_media.mp4
ff -f lavfi -i "sine=frequency=900:sample_rate=44100:duration=1" -c:a pcm_s16le unknown_codec.wav
printf '\x77\x77' | dd of=unknown_codec.wav bs=1 seek=20 conv=notrunc status=none

# An HLS master of two renditions of the same 8 s, a square of each one's colour in the
# middle (red 320x180, blue 160x90), key pictures and 2 s segments at the same times, and
# each BANDWIDTH what its segments average.
mkdir -p renditions
master="#EXTM3U"
for rendition in hi:320x180:400k:red lo:160x90:100k:blue; do
  IFS=: read -r name size rate colour <<<"$rendition"
  ff -f lavfi -i "testsrc2=s=$size:r=25,drawbox=x=iw*3/8:y=ih*3/8:w=iw/4:h=ih/4:color=$colour:t=fill" \
     -f lavfi -i "sine=f=440:r=48000" -t 8 -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
     -g 50 -keyint_min 50 -sc_threshold 0 -bf 0 -b:v "$rate" -maxrate "$rate" -bufsize "$rate" -c:a aac -b:a 64k \
     -ac 2 -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
     -hls_segment_filename "renditions/${name}_%d.ts" "renditions/$name.m3u8"
  bytes=$(cat renditions/"$name"_*.ts | wc -c)
  master+=$'\n'"#EXT-X-STREAM-INF:BANDWIDTH=$((bytes * 8 / 8)),RESOLUTION=$size"$'\n'"$name.m3u8"
done
echo "$master" > renditions/master.m3u8

cat > ads.txt <<PLAYLIST
#PLSEXTM3U
#EXT-X-TARGETDURATION:3
#EXT-X-VERSION:2
#EXTINF:2,PRE_AD
$PWD/pre0.mp4
#EXTINF:2,PRE_AD
$PWD/pre1.mp4
#EXTINF:3
$PWD/main.mp4
PLAYLIST
echo "$version" > .stamp
