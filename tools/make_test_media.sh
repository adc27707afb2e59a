#!/usr/bin/env bash
# Makes the test clips with the ffmpeg command and its lavfi sources, once per output folder.
# Usage: make_test_media.sh OUTDIR [--bench]
#   --bench also makes the 20 s 1280x720 clip the benchmarks use.
set -euo pipefail
out=${1:?usage: make_test_media.sh OUTDIR [--bench]}
patch_media="python3 $(cd "$(dirname "$0")" && pwd)/patch_media.py"
bench=${2:-}
mkdir -p "$out"
cd "$out"

# Bump when the set of clips changes, so that old build trees make them again.
version=21
if [[ -f .stamp && $(cat .stamp) == "$version" && ( -z "$bench" || -f bench_flash_beep.mp4 ) ]]; then
  exit 0
fi

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

dur=3
# Picture: a moving test pattern; sound: a 1 kHz tone.
video="testsrc2=size=320x240:rate=25:duration=$dur"
tone="sine=frequency=1000:sample_rate=44100:duration=$dur"
tone440="sine=frequency=440:sample_rate=48000:duration=$dur"
x264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf 0)

ff -f lavfi -i "$video" -f lavfi -i "$tone" "${x264[@]}" -c:a aac -b:a 96k -ac 2 -shortest av.mp4
ff -f lavfi -i "$video" -f lavfi -i "$tone" "${x264[@]}" -c:a aac -b:a 96k -ac 2 -shortest av.ts
ff -f lavfi -i "$tone" -c:a aac -b:a 96k -ac 2 audio.m4a
ff -f lavfi -i "$tone" -c:a libmp3lame -b:a 128k -ac 1 audio.mp3
ff -f lavfi -i "$video" "${x264[@]}" video.mp4
ff -f lavfi -i "$video" -f lavfi -i "$tone" -f lavfi -i "$tone440" -map 0 -map 1 -map 2 \
   "${x264[@]}" -c:a aac -b:a 96k -shortest two_audio.mp4
ff -f lavfi -i "$tone" -c:a pcm_s16le -ac 2 pcm_s16.wav
ff -f lavfi -i "$tone" -c:a pcm_f32le -ac 2 pcm_f32.wav
ff -f lavfi -i "$video" -c:v libx264 -preset veryfast -pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 raw.h264
ff -f lavfi -i "testsrc2=size=320x240:rate=25" -frames:v 3 "${x264[@]}" three_frames.mp4
ff -f lavfi -i "testsrc2=size=318x178:rate=25:duration=$dur" "${x264[@]}" odd.mp4
# Four known colours in the four quadrants: red top left, green top right, blue bottom
# left, white bottom right. Lossless, so the decoded YUV is exactly what swscale made.
ff -f lavfi -i "color=c=red:s=160x120:r=25:d=$dur" -f lavfi -i "color=c=lime:s=160x120:r=25:d=$dur" \
   -f lavfi -i "color=c=blue:s=160x120:r=25:d=$dur" -f lavfi -i "color=c=white:s=160x120:r=25:d=$dur" \
   -filter_complex "[0][1]hstack[top];[2][3]hstack[bottom];[top][bottom]vstack,format=yuv420p" \
   -c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv420p -g 25 -bf 0 quad.mp4
# Recorded sideways, as phones do: quad.mp4 with a rotate tag, which the mp4 muxer writes as
# the stream's display matrix. FFmpeg's own decode (autorotate) is the upright reference.
for turn in 90 180 270; do
  ff -i quad.mp4 -c copy -metadata:s:v:0 rotate=$turn quad_rotate$turn.mp4
done
# Non-square samples, as in MPEG-2 and DV files: quad.mp4's pictures with samples 3:2, so
# 320x240 samples are shown 480x240.
ff -i quad.mp4 -vf setsar=3/2 -c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv420p -g 25 -bf 0 quad_sar.mp4
# MPEG-2 in a program stream says 16:9 in its sequence header: 352x288 samples of 16:11,
# shown 512x288.
ff -i quad.mp4 -vf scale=352:288 -c:v mpeg2video -q:v 2 -g 25 -bf 0 -aspect 16:9 -an -f mpeg quad_wide.mpg
# Frames of 65535 samples: one decoded frame is larger than the engine's decode buffer.
ff -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=$dur" -ac 2 -c:a flac -frame_size 65535 big_frames.flac
# A picture every two seconds: below one frame per second.
ff -f lavfi -i "testsrc2=size=160x120:rate=1/2:duration=6" "${x264[@]}" -r 1/2 slow_rate.mp4
# Ten seconds of sound and picture, for network and seek tests that need room.
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=10" -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=10" \
   "${x264[@]}" -c:a aac -b:a 96k -ac 2 -shortest long.mp4
ff -i long.mp4 -c copy -f mpegts long.ts
# The same with its index first: read from its start to its end in one pass, as a stream.
ff -i long.mp4 -c copy -movflags +faststart stream.mp4
# Playlist items: each its own solid colour and tone, so that pixels and sound tell which
# item plays. Ads of 2 s, a main video of 6 s; same size, rate and sound layout throughout.
sound_item() {  # name colour lavfi-sound seconds
  ff -f lavfi -i "color=c=$2:s=160x120:r=25:d=$4" -f lavfi -i "$3" \
     "${x264[@]}" -c:a aac -b:a 96k -ac 2 -shortest "$1"
}
item() {  # name colour tone_hz seconds
  sound_item "$1" "$2" "sine=frequency=$3:sample_rate=44100:duration=$4" "$4"
}
item ad_red.mp4 red 400 2
item ad_lime.mp4 lime 600 2
item ad_blue.mp4 blue 800 2
item post_yellow.mp4 yellow 1200 2
item main_magenta.mp4 magenta 1000 6
# Pre-rolls of 1 s, shorter than the playlist player's preload lead and its preload tick.
item ad_red_1s.mp4 red 400 1
item ad_blue_1s.mp4 blue 800 1
# Ads far from the programme's loudness around a main video at it (EBU R128's -23 LUFS): a
# tone near -9 LUFS, one near -29 LUFS and pink noise near -15 LUFS (lavfi's sine is at 1/8
# of full scale).
sound_item ad_loud_tone.mp4 red "sine=frequency=1000:sample_rate=44100:duration=3,volume=4.0" 3
sound_item ad_quiet_tone.mp4 lime "sine=frequency=500:sample_rate=44100:duration=3,volume=0.40" 3
sound_item ad_pink.mp4 blue "anoisesrc=color=pink:sample_rate=44100:duration=3:amplitude=1.0:seed=7" 3
sound_item main_at_target.mp4 magenta "sine=frequency=1000:sample_rate=44100:duration=5,volume=0.80" 5
# The same in a millisecond time base, so its buffered position is not cut to whole seconds.
ff -i main_magenta.mp4 -c copy main_magenta.mkv
# The same in MPEG-TS, whose timestamps begin near 1.4 s.
ff -i main_magenta.mp4 -c copy -f mpegts main_magenta.ts
# Sound that starts 1 s after the picture.
ff -f lavfi -i "$video" -itsoffset 1 -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=2" \
   "${x264[@]}" -c:a aac -b:a 96k -ac 2 late_sound.mp4
# Frame-numbered: frame N's left half has luma 40 + 4 * (N mod 50), its right half
# 40 + 40 * floor(N / 50); lossless, 25 fps, a key frame every 2 s, with a tone.
ff -f lavfi -i "nullsrc=size=64x48:rate=25:duration=10,geq=lum='if(lt(X,32),40+4*mod(N,50),40+40*floor(N/50))':cb=128:cr=128,format=yuv420p" \
   -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=10" \
   -c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0 -bf 0 \
   -c:a aac -b:a 96k -ac 2 -shortest numbered.mp4
# Grey steps: frame N is grey of luma 20 + 6 * floor(N / 5), a new step every 200 ms (30
# steps), with a tone; lossless, 25 fps, key frames only at 0 and 4 s, so that a picture
# shown after a surface change tells by its shade whether it is the one due or a key frame.
ff -f lavfi -i "nullsrc=size=64x48:rate=25:duration=6,geq=lum='20+6*floor(N/5)':cb=128:cr=128,format=yuv420p" \
   -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=6" \
   -c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv420p -g 100 -keyint_min 100 -sc_threshold 0 -bf 0 \
   -c:a aac -b:a 96k -ac 2 -shortest steps.mp4

# Lip sync as broadcast practice tests it: a black picture with one white frame at each whole
# second, and silence with a 40 ms 1 kHz beep starting at each whole second (sample-exact,
# from aevalsrc); 25 fps, 48 kHz stereo AAC.
flash_beep() {  # name seconds
  ff -f lavfi -i "color=c=black:s=160x120:r=25:d=$2,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(mod(n\,25)\,0)'" \
     -f lavfi -i "aevalsrc='if(lt(mod(t\,1)\,0.04)\,0.5*sin(2*PI*1000*t)\,0)':s=48000:d=$2" \
     "${x264[@]}" -c:a aac -b:a 128k -ac 2 -shortest "$1"
}
flash_beep flash_beep.mp4 6

# AVI: its video's time base is one frame (1/25).
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg4 -q:v 5 -g 25 -c:a libmp3lame -b:a 128k -ac 2 \
   -shortest av.avi
# Sound that never decodes: every byte of every AAC packet changed (the same bytes on every
# run), beside a sound picture, and alone.
ff -i av.mp4 -c copy -bsf:a noise=amount=1 noised_audio.mp4
ff -i audio.m4a -c copy -bsf:a noise=amount=1 noised_audio.m4a
# A sound stream of a codec no decoder here takes: the WAV format tag made unknown.
cp pcm_s16.wav unknown_codec.wav
printf '\x77\x77' | dd of=unknown_codec.wav bs=1 seek=20 conv=notrunc status=none
# Pictures that never decode (every byte changed, the key marks gone), beside a sound tone.
ff -i av.mp4 -c copy -bsf:v noise=amount=1 noised_video.mp4
# Interleave as phones write it: the sound stream listed first and written in chunks of
# up to a second, each ahead of the pictures of the same second; and the same with the
# picture stream first.
ff -f lavfi -i sine=frequency=500:sample_rate=44100:duration=4 -f lavfi -i testsrc2=size=320x240:rate=30:duration=4 \
   -map 0 -map 1 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac sound_first.mov
ff -i sound_first.mov -map 0 -c copy -chunk_duration 1000000 chunked.mov
ff -i sound_first.mov -map 0:v -map 0:a -c copy -chunk_duration 1000000 chunked_video_first.mov
# An MPEG-1 program stream with B-frames: only its B-pictures carry a presentation time,
# and the last reference picture, drained from the decoder at the end, carries none.
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg1video -bf 2 -c:a mp2 -f mpeg mpeg1_ps.mpg

# Files with one stream that cannot be played beside one that can (each checked against
# FFmpeg's own decode: it decodes the other stream whole). Sound no decoder takes: 32-bit
# float PCM in a QuickTime file, its sample entry renamed.
ff -f lavfi -i "$video" -f lavfi -i "$tone" "${x264[@]}" -c:a pcm_f32le -f mov f32_sound.mov
$patch_media fourcc f32_sound.mov undecodable_sound.mov fl32 xf32
# Streams a transport stream's program table lists but never carries: their sample
# description is missing (a sound of rate 0; MPEG-2 pictures of 0x0 beside AC-3 sound).
ff -f lavfi -i "$video" -f lavfi -i "$tone" "${x264[@]}" -c:a aac -b:a 96k -ac 2 -shortest -mpegts_start_pid 0x100 sound_pid.ts
$patch_media drop-pid sound_pid.ts no_sound_description.ts 0x101
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg2video -c:a ac3 -shortest -mpegts_start_pid 0x100 picture_pid.ts
$patch_media drop-pid picture_pid.ts no_picture_description.ts 0x100
rm -f f32_sound.mov sound_pid.ts picture_pid.ts
# Five pictures in an MP4 that says it lasts 0.
ff -f lavfi -i "testsrc2=size=320x240:rate=25" -frames:v 5 "${x264[@]}" five.mp4
$patch_media zero-durations five.mp4 no_duration.mp4
# Timestamps that start at 10 s (the container's duration counts from 0).
ff -i av.mp4 -c copy -output_ts_offset 10 late_start.mp4
# Opus in MP4 with 0.46 s of 10 ms packets before time 0, as an edit list's pre-skip.
ff -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=1.5" -c:a libopus -frame_duration 10 opus.mp4
$patch_media preroll opus.mp4 opus_preroll.mp4 460 22080
# FLAC whose STREAMINFO says 32 bits a sample, which FFmpeg 5.1 cannot decode, alone and
# in Matroska.
ff -f lavfi -i "$tone" -c:a flac flac16.flac
$patch_media flac-bits flac16.flac flac32.flac 32
ffmpeg -nostdin -hide_banner -loglevel fatal -y -i flac32.flac -c copy flac32.mkv  # quiet: its probe fails to decode
# A fragmented MP4 of 1 s whose header says 40 000 s.
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=1" -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=1" \
   "${x264[@]}" -c:a aac -b:a 96k -ac 2 -shortest -movflags +frag_keyframe+empty_moov+default_base_moof fragments.mp4
$patch_media movie-duration fragments.mp4 lying_fragments.mp4 40000
rm -f five.mp4 opus.mp4 flac16.flac fragments.mp4
# Sound that ends before the pictures: 1 s before them in MP4, 0.26 s in an MPEG-1 program
# stream.
ff -f lavfi -i "$video" -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=2" \
   "${x264[@]}" -c:a aac -b:a 96k -ac 2 sound_ends_early.mp4
ff -f lavfi -i "$video" -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=2.74" \
   -c:v mpeg1video -bf 2 -c:a mp2 -f mpeg sound_ends_early.mpg
# An AVI whose 78 sound packets are stamped across 20 ms for 2 s of sound: its audio
# stream header's rate made 100 times its own.
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=2" -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=2" \
   -c:v mpeg4 -q:v 5 -g 25 -c:a libmp3lame -b:a 128k -ac 2 -shortest stamps.avi
$patch_media avi-audio-rate stamps.avi broken_sound_stamps.avi 100
rm -f stamps.avi

if [[ -n "$bench" ]]; then
  ff -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=20" -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=20" \
     -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -c:a aac -b:a 128k -ac 2 -shortest bench720.mp4
  # 30 fps, then 10 fps from 5 s to 10 s (every third frame kept), then 30 fps again.
  ff -f lavfi -i "testsrc2=size=640x360:rate=30:duration=15" -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=15" \
     -vf "select='lt(t,5)+gte(t,10)+not(mod(n,3))'" -fps_mode vfr \
     -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -c:a aac -b:a 128k -ac 2 -shortest bench_vfr.mp4
  ff -f lavfi -i "testsrc2=size=640x360:rate=1:duration=10" -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=10" \
     -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 5 -c:a aac -b:a 128k -ac 2 -shortest bench_1fps.mp4
  ff -f lavfi -i "testsrc2=size=3840x2160:rate=60:duration=10" -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=10" \
     -c:v libx264 -preset superfast -pix_fmt yuv420p -g 120 -c:a aac -b:a 128k -ac 2 -shortest bench4k.mp4
  # Lip sync over 20 flashes and beeps (bench/latency.sh).
  flash_beep bench_flash_beep.mp4 20
fi
echo "$version" > .stamp
