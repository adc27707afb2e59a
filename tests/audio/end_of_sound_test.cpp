// The whole of a file's sound reaches the device before completion is reported: files of
// many formats, rates, lengths and channel layouts, made by the ffmpeg command, played
// through the engine and the real-time device; the WAV capture, stopped as soon as 1001
// comes, is compared with FFmpeg's own decode of the same file.
#include <SLES/NSLDevice.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "FfmpegCli.h"
#include "NRendererAudioOpenSLES.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;

// Room for a loaded machine beyond the clip's own length.
constexpr auto kEndSlack = std::chrono::seconds(20);
// A 440 Hz tone is recognised within this many Hz after resampling.
constexpr double kToneToleranceHz = 10.0;
constexpr int kToneHz = 440;
// These files' sound starts at most a few tens of milliseconds after their first picture
// (plus the codec's priming); a longer lead-in of silence would be a fault of its own.
constexpr int kMaxLeadInMs = 250;

struct Played {
  bool completed = false;
  std::vector<int> events;
  CapturedWav wav;
};

// Plays `path` to its end and stops the engine as soon as 1001 has come, so that the capture
// holds exactly what the device had played by then.
Played playToTheEnd(const std::string& path, double seconds, bool end_with_pictures = false) {
  Played out;
  const std::string wav = tempMediaPath("capture.wav");
  PlayingEngine e(false);
  if (!e.prepare(path)) return out;
  if (end_with_pictures) e.player.endSoundWithPictures();
  EXPECT_TRUE(nsl_capture_start(wav.c_str()));
  e.player.start();
  out.completed = e.events->waitForAny({NPLAYER_EVENT_COMPLETED, NPLAYER_EVENT_RUN_FAILED},
                                       std::chrono::milliseconds(static_cast<int>(seconds * 1000)) + kEndSlack) ==
                  NPLAYER_EVENT_COMPLETED;
  e.player.stop();
  nsl_capture_stop();
  out.events = e.events->whats();
  out.wav = readCapturedWav(wav);
  std::remove(wav.c_str());
  return out;
}

struct Format {
  const char* name;
  const char* codec;
  const char* extension;
  int rate;
  int channels;
  double seconds;
};

void PrintTo(const Format& f, std::ostream* out) { *out << f.name; }

std::string clipOf(const Format& f) {
  const std::string path = tempMediaPath(std::string(f.name) + "." + f.extension);
  const std::string tone = "sine=frequency=" + std::to_string(kToneHz) + ":sample_rate=" + std::to_string(f.rate) +
                           ":duration=" + std::to_string(f.seconds);
  EXPECT_TRUE(ffmpegRun("-f lavfi -i " + tone + " -ac " + std::to_string(f.channels) + " -c:a " + f.codec + " '" +
                        path + "'"))
      << f.name;
  return path;
}

class EndOfSound : public testing::TestWithParam<Format> {};

// Within the output's rates and channel counts nothing is resampled: the device plays
// FFmpeg's samples as they stand, every one of them, and only then completes.
TEST_P(EndOfSound, TheCaptureIsFfmpegsDecodeToTheLastSample) {
  const Format& f = GetParam();
  const std::string path = clipOf(f);
  const std::vector<int16_t> reference = ffmpegDecodeS16(path, f.channels, f.rate);
  ASSERT_FALSE(reference.empty());
  Played played = playToTheEnd(path, f.seconds);
  std::remove(path.c_str());
  ASSERT_TRUE(played.completed);
  EXPECT_EQ(played.wav.rate, f.rate);
  ASSERT_EQ(played.wav.channels, f.channels);
  ASSERT_EQ(played.wav.frames(), static_cast<int64_t>(reference.size()) / f.channels);
  EXPECT_TRUE(isReferenceDecode(played.wav.samples, reference));
}

const Format kFormats[] = {
    {"s8", "pcm_s8", "aiff", 8000, 1, 0.1},
    {"u8", "pcm_u8", "wav", 11025, 1, 0.5},
    {"s16", "pcm_s16le", "wav", 22050, 2, 1.0},
    {"s24", "pcm_s24le", "wav", 96000, 2, 0.3},
    {"s32", "pcm_s32le", "wav", 48000, 2, 0.4},
    {"float", "pcm_f32le", "wav", 44100, 1, 2.0},
    {"alaw", "pcm_alaw", "wav", 8000, 1, 1.0},
    {"mulaw", "pcm_mulaw", "wav", 8000, 1, 0.25},
    {"adpcm_ima", "adpcm_ima_wav", "wav", 16000, 1, 0.7},
    {"adpcm_ms", "adpcm_ms", "wav", 22050, 2, 0.2},
    {"flac", "flac", "flac", 96000, 2, 0.15},
    {"alac", "alac", "m4a", 32000, 2, 0.6},
    {"mp3", "libmp3lame", "mp3", 24000, 1, 2.8},
    {"aac", "aac", "m4a", 88200, 2, 0.1},
    {"vorbis", "libvorbis", "ogg", 44100, 2, 5.0},
    {"opus", "libopus", "ogg", 48000, 2, 1.5},
};

INSTANTIATE_TEST_SUITE_P(Formats, EndOfSound, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// Real files of other people's tools, whose sound was cut short at the end (or lost
// nearly whole in files under 3 s).
class SharedFileSound : public testing::TestWithParam<const char*> {};

TEST_P(SharedFileSound, TheCaptureIsFfmpegsDecodeToTheLastSample) {
  const std::string path = realMedia(GetParam());
  Played played = playToTheEnd(path, 3.0);
  ASSERT_TRUE(played.completed);
  ASSERT_GT(played.wav.channels, 0);
  const std::vector<int16_t> reference = ffmpegDecodeS16(path, played.wav.channels, played.wav.rate);
  ASSERT_FALSE(reference.empty());
  // Where the sound starts after the first picture, the engine plays silence up to it, so
  // that sound and picture begin together; FFmpeg's decode has no such lead-in.
  const std::vector<int16_t>& samples = played.wav.samples;
  ASSERT_GE(samples.size(), reference.size());
  const size_t lead_in = samples.size() - reference.size();
  EXPECT_LE(static_cast<int64_t>(lead_in) / played.wav.channels,
            static_cast<int64_t>(played.wav.rate) * kMaxLeadInMs / 1000);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(lead_in),
                          [](int16_t v) { return v == 0; }));
  const std::vector<int16_t> after_lead_in(samples.begin() + static_cast<std::ptrdiff_t>(lead_in),
                                            samples.end());
  EXPECT_TRUE(isReferenceDecode(after_lead_in, reference));
}

INSTANTIATE_TEST_SUITE_P(Files, SharedFileSound,
                         testing::Values("sample.mp4", "sample_audio_only.mp4", "bear-vbr-xing-header.mp3",
                                         "sd-hls0000000000.ts", "sample_with_vorbis_audio.mkv", "sample.flv"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Wider layouts play as FFmpeg's own stereo downmix of them, to the last sample.
struct Layout {
  const char* name;
  const char* codec;
  const char* extension;
  const char* layout;
};

void PrintTo(const Layout& l, std::ostream* out) { *out << l.name; }

class MultichannelSound : public testing::TestWithParam<Layout> {};

TEST_P(MultichannelSound, PlaysAsFfmpegsStereoDownmixToTheLastSample) {
  constexpr int kRate = 48000;
  constexpr double kSeconds = 0.4;
  const Layout& l = GetParam();
  const std::string path = tempMediaPath(std::string(l.name) + "." + l.extension);
  // A different tone in each channel, so that a downmix that drops channels shows.
  ASSERT_TRUE(ffmpegRun("-f lavfi -i \"aevalsrc=sin(440*2*PI*t)|sin(550*2*PI*t)|sin(660*2*PI*t)|sin(770*2*PI*t)|"
                        "sin(880*2*PI*t)|sin(990*2*PI*t)|sin(1100*2*PI*t)|sin(1210*2*PI*t):s=" +
                        std::to_string(kRate) + ":d=" + std::to_string(kSeconds) + "\" -af aformat=channel_layouts=" +
                        l.layout + " -c:a " + l.codec + " '" + path + "'"));
  const std::vector<int16_t> reference = ffmpegDecodeS16(path, 2, kRate);
  ASSERT_FALSE(reference.empty());
  Played played = playToTheEnd(path, kSeconds);
  std::remove(path.c_str());
  ASSERT_TRUE(played.completed);
  EXPECT_EQ(std::count(played.events.begin(), played.events.end(), NPLAYER_EVENT_RUN_FAILED), 0);
  EXPECT_EQ(played.wav.rate, kRate);
  ASSERT_EQ(played.wav.channels, 2);
  ASSERT_EQ(played.wav.frames(), static_cast<int64_t>(reference.size()) / 2);
  EXPECT_TRUE(isReferenceDecode(played.wav.samples, reference));
}

// AC-3 and E-AC-3 carry at most 5.1.
const Layout kLayouts[] = {
    {"aac_3_0", "aac", "m4a", "3.0"},           {"aac_quad", "aac", "m4a", "quad"},
    {"aac_5_1", "aac", "m4a", "5.1"},           {"aac_7_1", "aac", "m4a", "7.1"},
    {"ac3_3_0", "ac3", "ac3", "3.0"},           {"ac3_quad", "ac3", "ac3", "quad"},
    {"ac3_5_1", "ac3", "ac3", "5.1"},           {"eac3_3_0", "eac3", "eac3", "3.0"},
    {"eac3_quad", "eac3", "eac3", "quad"},      {"eac3_5_1", "eac3", "eac3", "5.1"},
    {"opus_3_0", "libopus", "ogg", "3.0"},      {"opus_quad", "libopus", "ogg", "quad"},
    {"opus_5_1", "libopus", "ogg", "5.1"},      {"opus_7_1", "libopus", "ogg", "7.1"},
    {"vorbis_3_0", "libvorbis", "ogg", "3.0"},  {"vorbis_quad", "libvorbis", "ogg", "quad"},
    {"vorbis_5_1", "libvorbis", "ogg", "5.1"},  {"vorbis_7_1", "libvorbis", "ogg", "7.1"},
    {"pcm_3_0", "pcm_s16le", "wav", "3.0"},     {"pcm_quad", "pcm_s16le", "wav", "quad"},
    {"pcm_5_1", "pcm_s16le", "wav", "5.1"},     {"pcm_7_1", "pcm_s16le", "wav", "7.1"},
    {"pcm_16_channels", "pcm_s16le", "wav", "hexadecagonal"},
};

INSTANTIATE_TEST_SUITE_P(Layouts, MultichannelSound, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// Real files of other people's tools: a 5.1 AC-3 track, and 5.1 Vorbis beside VP9.
TEST(MultichannelSound, SharedFilesPlayTheirDownmixWhole) {
  for (const char* file : {"sample_ac3_aac.mp4", "bbb_960x540_60fps_vp8.webm"}) {
    const std::string path = realMedia(file);
    const std::vector<int16_t> reference = ffmpegDecodeS16(path, 2, 48000);
    ASSERT_FALSE(reference.empty()) << file;
    Played played = playToTheEnd(path, 1.0);
    ASSERT_TRUE(played.completed) << file;
    ASSERT_EQ(played.wav.channels, 2) << file;
    EXPECT_EQ(played.wav.frames(), static_cast<int64_t>(reference.size()) / 2) << file;
    EXPECT_TRUE(isReferenceDecode(played.wav.samples, reference)) << file;
  }
}

// Rates the output refuses are resampled to the nearest it takes; the tone and the length
// stay, to the frame count of FFmpeg's own conversion.
struct Rate {
  const char* name;
  const char* codec;
  const char* extension;
  int rate;
  int played_rate;
};

void PrintTo(const Rate& r, std::ostream* out) { *out << r.name; }

class UnplayableRate : public testing::TestWithParam<Rate> {};

TEST_P(UnplayableRate, IsResampledToARateTheOutputTakes) {
  constexpr double kSeconds = 0.6;
  const Rate& r = GetParam();
  const std::string path = tempMediaPath(std::string(r.name) + "." + r.extension);
  ASSERT_TRUE(ffmpegRun("-f lavfi -i sine=frequency=" + std::to_string(kToneHz) +
                        ":sample_rate=" + std::to_string(r.rate) + ":duration=" + std::to_string(kSeconds) +
                        " -c:a " + r.codec + " '" + path + "'"));
  const std::vector<int16_t> reference = ffmpegDecodeS16(path, 1, r.played_rate);
  ASSERT_FALSE(reference.empty());
  Played played = playToTheEnd(path, kSeconds);
  std::remove(path.c_str());
  ASSERT_TRUE(played.completed);
  EXPECT_EQ(played.wav.rate, r.played_rate);
  ASSERT_EQ(played.wav.channels, 1);
  EXPECT_EQ(played.wav.frames(), static_cast<int64_t>(reference.size()));
  EXPECT_NEAR(toneFrequency(played.wav.samples, 1, 0, played.wav.rate), kToneHz, kToneToleranceHz);
}

const Rate kRates[] = {
    {"wav_7418", "pcm_s16le", "wav", 7418, 8000},
    {"wav_4000", "pcm_u8", "wav", 4000, 8000},
    {"flac_384000", "flac", "flac", 384000, 192000},
};

INSTANTIATE_TEST_SUITE_P(Rates, UnplayableRate, testing::ValuesIn(kRates),
                         [](const testing::TestParamInfo<Rate>& info) { return std::string(info.param.name); });

// An Amiga 8SVX sound at 7418 Hz, as such files often are. FFmpeg reads but cannot write
// the format, so the file is made here around raw samples from the ffmpeg command.
TEST(UnplayableRate, An8svxSoundAt7418HzPlaysResampled) {
  constexpr int kRate = 7418;
  constexpr int kPlayedRate = 8000;
  const std::string raw = tempMediaPath("8svx.s8");
  ASSERT_TRUE(ffmpegRun("-f lavfi -i sine=frequency=" + std::to_string(kToneHz) + ":sample_rate=" +
                        std::to_string(kRate) + ":duration=0.6 -f s8 '" + raw + "'"));
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> body((std::istreambuf_iterator<char>(in)), {});
  std::remove(raw.c_str());
  ASSERT_FALSE(body.empty());
  auto be32 = [](std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xff));
  };
  auto be16 = [](std::string* out, uint16_t v) {
    out->push_back(static_cast<char>(v >> 8));
    out->push_back(static_cast<char>(v & 0xff));
  };
  constexpr uint32_t kVhdrBytes = 20;
  constexpr uint32_t kFullVolume = 0x10000;
  std::string vhdr;
  be32(&vhdr, static_cast<uint32_t>(body.size()));  // one-shot samples
  be32(&vhdr, 0);                                   // repeated samples
  be32(&vhdr, 0);                                   // samples per cycle
  be16(&vhdr, kRate);
  vhdr.push_back(1);  // octaves
  vhdr.push_back(0);  // no compression
  be32(&vhdr, kFullVolume);
  std::string file = "FORM";
  be32(&file, static_cast<uint32_t>(4 + 8 + kVhdrBytes + 8 + body.size()));
  file += "8SVXVHDR";
  be32(&file, kVhdrBytes);
  file += vhdr + "BODY";
  be32(&file, static_cast<uint32_t>(body.size()));
  file.append(body.data(), body.size());
  const std::string path = tempMediaPath("tone.8svx");
  std::ofstream(path, std::ios::binary) << file;

  const std::vector<int16_t> reference = ffmpegDecodeS16(path, 1, kPlayedRate);
  ASSERT_FALSE(reference.empty());
  Played played = playToTheEnd(path, 0.6);
  std::remove(path.c_str());
  ASSERT_TRUE(played.completed);
  EXPECT_EQ(played.wav.rate, kPlayedRate);
  EXPECT_EQ(played.wav.frames(), static_cast<int64_t>(reference.size()));
  EXPECT_NEAR(toneFrequency(played.wav.samples, 1, 0, kPlayedRate), kToneHz, kToneToleranceHz);
}

// With an output latency, completion waits until the last sample has been heard, not only
// played: an app that releases the player on 1001 must not cut off what is still on its way
// to the listener.
// An item with a next one waiting ends its sound with its pictures: the AAC codec's last
// frame reaches about 20 ms past the clip's 50 pictures at 25 fps, and that tail is cut, the
// rest being FFmpeg's decode sample for sample.
TEST(SoundEndsWithPictures, TheCaptureIsFfmpegsDecodeUpToTheLastPicturesEnd) {
  const std::string path = testMedia("ad_red.mp4");
  constexpr int kFramesPerSecond = 25;  // as the playlist clips are made
  const int pictures = ffprobeVideoFrames(path);
  ASSERT_GT(pictures, 0);
  Played played = playToTheEnd(path, 2.0, true);
  ASSERT_TRUE(played.completed);
  ASSERT_GT(played.wav.channels, 0);
  const std::vector<int16_t> decode = ffmpegDecodeS16(path, played.wav.channels, played.wav.rate);
  const size_t end = static_cast<size_t>(pictures) * played.wav.rate / kFramesPerSecond * played.wav.channels;
  ASSERT_GT(decode.size(), end) << "the clip's sound no longer reaches past its pictures";
  const std::vector<int16_t> reference(decode.begin(), decode.begin() + static_cast<std::ptrdiff_t>(end));
  EXPECT_TRUE(isReferenceDecode(played.wav.samples, reference))
      << "played " << played.wav.samples.size() << " samples, expected " << reference.size();
}

// A playlist of two such clips states no stream's end, only its own (the sum of its
// entries): the sound is cut there, not after both clips' codec tails (about 40 ms more).
TEST(SoundEndsWithPictures, APlaylistOfSegmentsEndsWhereItsPicturesDo) {
  constexpr int kFramesPerSecond = 25;
  const std::string a = testMedia("ad_red.mp4"), b = testMedia("ad_lime.mp4");
  const int pictures = ffprobeVideoFrames(a) + ffprobeVideoFrames(b);
  const std::string playlist = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n#EXTINF:2\n" + a +
                               "\n#EXTINF:2\n" + b + "\n";
  constexpr int kClipRate = 44100;  // as the playlist clips are made
  ASSERT_GT(ffmpegDecodeS16(a, 1, kClipRate).size(), static_cast<size_t>(kClipRate * 2))
      << "the clip's sound no longer reaches past its pictures";
  Played played = playToTheEnd(playlist, 4.0, true);
  ASSERT_TRUE(played.completed);
  const int64_t end = static_cast<int64_t>(pictures) * played.wav.rate / kFramesPerSecond;
  constexpr int64_t kRoundingFrames = 1;
  EXPECT_NEAR(played.wav.frames(), end, kRoundingFrames)
      << "played " << played.wav.frames() * 1000.0 / played.wav.rate << " ms of sound";
}

TEST(HeardEnd, CompletionComesOnceTheLastSampleIsHeard) {
  constexpr int kLatencyMs = 200;
  nsl_set_output_latency_ms(kLatencyMs);
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(testMedia("audio.m4a")));
  nsl_timeline_clear();
  e.player.start();
  const int end = e.events->waitForAny({NPLAYER_EVENT_COMPLETED, NPLAYER_EVENT_RUN_FAILED}, kEndSlack);
  const int64_t heard_by_then = nsl_frames_played_at(nsl_now_us());
  int64_t played = 0;
  for (const NSLPlaySegment& s : nsl_timeline()) played += s.frames;
  e.player.stop();
  nsl_set_output_latency_ms(0);
  ASSERT_EQ(end, NPLAYER_EVENT_COMPLETED);
  EXPECT_GT(played, 0);
  // The device tells what was heard in whole milliseconds: the last of them may still be due.
  constexpr int64_t kFramesPerMs = 44100 / 1000 + 1;
  EXPECT_GE(heard_by_then, played - kFramesPerMs) << "still on its way: " << (played - heard_by_then) * 1000 / 44100
                                                  << " ms";
}

TEST(OutputFormat, RatesTable) {
  struct Case { int stream; int output; };
  const Case cases[] = {{-1, 0}, {0, 0}, {1, 8000}, {7418, 8000}, {8000, 8000},
                        {44100, 44100}, {192000, 192000}, {384000, 192000}};
  for (const Case& c : cases) EXPECT_EQ(NRendererAudioOpenSLES::outputRate(c.stream), c.output) << c.stream;
}

TEST(OutputFormat, ChannelCountsTable) {
  struct Case { int stream; int output; };
  const Case cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {6, 2}, {8, 2}, {24, 2}};
  for (const Case& c : cases) EXPECT_EQ(NRendererAudioOpenSLES::outputChannels(c.stream), c.output) << c.stream;
}

}  // namespace
