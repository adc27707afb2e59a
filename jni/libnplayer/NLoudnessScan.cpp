/*
 * Measures a source's loudness on a worker thread: packets of its first audio stream are decoded,
 * resampled to 16-bit output sound and added to the meter piece by piece. The owner reads partial
 * results meanwhile, so the meter and the figures are touched under one lock, while decoding runs
 * outside it. Each added piece and the final finish() wake waitFor(), and an atomic flag ends both
 * the packet loop and a blocking read.
 */
#include "NLoudnessScan.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "MediaLibrary.h"
#include "NLoudnessMeter.h"
#include "NPlayer.h"
#include "NRendererAudioOpenSLES.h"

namespace {

// CPU time of the calling thread alone, so both readings of a difference must come from the same
// thread.
int64_t threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int firstAudioStream(const AVFormatContext* context) {
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  return -1;
}

struct Decoding {
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVFrame* frame = nullptr;
  // FFmpeg's free functions accept null, so decodeStream() can return at any step of its setup.
  ~Decoding() {
    av_frame_free(&frame);
    swr_free(&swr);
    avcodec_free_context(&codec);
  }
};

}  // namespace

NLoudnessScan::Figures::Figures()
    : integrated_lufs(std::numeric_limits<double>::quiet_NaN()),
      true_peak_dbtp(-std::numeric_limits<double>::infinity()) {}

NLoudnessScan::NLoudnessScan(const std::string& url, const std::string& trust_file)
    : NThread("loudness scan"), url_(url), trust_file_(trust_file) {
  // Without a thread nothing else would set ended, and waitFor() would sit out its whole timeout.
  if (start() != 0) finish(false, 0);
}

NLoudnessScan::~NLoudnessScan() { stop(); }

void NLoudnessScan::cancel() { stop_.store(true, std::memory_order_release); }

void NLoudnessScan::stop() {
  // The flag goes up first; otherwise the join would last until the sound's end.
  cancel();
  wait();
}

// FFmpeg polls this during blocking input; a non-zero result makes the call give up.
int NLoudnessScan::interrupted(void* opaque) {
  return static_cast<NLoudnessScan*>(opaque)->stop_.load(std::memory_order_acquire) ? 1 : 0;
}

NLoudnessScan::Figures NLoudnessScan::figures() const {
  std::lock_guard<std::mutex> guard(lock_);
  Figures f = figures_;
  // The meter outlives the decoding, so a failed or stopped scan still reports what it measured.
  if (meter_) {
    f.integrated_lufs = meter_->integratedLufs();
    f.true_peak_dbtp = meter_->truePeakDbtp();
    f.measured_ms = meter_->measuredMs();
  }
  return f;
}

bool NLoudnessScan::ended() const {
  std::lock_guard<std::mutex> guard(lock_);
  return figures_.ended;
}

// A sound of 4000 ms asked for 10000 returns true when the scan ends, so true does not promise
// that ms was reached.
bool NLoudnessScan::waitFor(int64_t ms, int64_t timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  return progress_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
    return figures_.ended || (meter_ && meter_->measuredMs() >= ms);
  });
}

// All three fields change under one lock: whoever sees ended also sees the final complete and
// cpu_us.
void NLoudnessScan::finish(bool complete, int64_t cpu_us) {
  std::lock_guard<std::mutex> guard(lock_);
  figures_.complete = complete;
  figures_.ended = true;
  figures_.cpu_us = cpu_us;
  progress_.notify_all();
}

void NLoudnessScan::handleRun() {
  // Linux gives each thread its own niceness; a refusal leaves the scan at the normal one.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), getpriority(PRIO_PROCESS, 0) + kNice);
  scan();
}

void NLoudnessScan::scan() {
  const int64_t cpu_start_us = threadCpuUs();
  AVIOInterruptCB pair = {&NLoudnessScan::interrupted, this};
  AVFormatContext* context = nullptr;
  bool complete = false;
  if (nmedia_open_input(&context, url_.c_str(), &pair, trust_file_.c_str()) == 0) {
    const int stream = firstAudioStream(context);
    if (stream >= 0) complete = decodeStream(context, stream);
    nmedia_close_input(&context);
  }
  // Reached on every path, a failed open included, so waiters are always released.
  finish(complete, threadCpuUs() - cpu_start_us);
}

// True when the sound was decoded to its end.
bool NLoudnessScan::decodeStream(AVFormatContext* context, int stream_index) {
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (static_cast<int>(i) != stream_index) context->streams[i]->discard = AVDISCARD_ALL;
  AVStream* stream = context->streams[stream_index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  Decoding d;
  if (codec == nullptr || (d.codec = avcodec_alloc_context3(codec)) == nullptr ||
      avcodec_parameters_to_context(d.codec, stream->codecpar) < 0)
    return false;
  d.codec->pkt_timebase = stream->time_base;
  // Decoding stays on this thread, where threadCpuUs() counts it.
  d.codec->thread_count = 1;
  if (avcodec_open2(d.codec, codec, nullptr) < 0 || (d.frame = av_frame_alloc()) == nullptr) return false;
  const int channels = NRendererAudioOpenSLES::outputChannels(stream->codecpar->ch_layout.nb_channels);
  const int rate = NRendererAudioOpenSLES::outputRate(stream->codecpar->sample_rate);
  {
    std::lock_guard<std::mutex> guard(lock_);
    meter_.reset(new NLoudnessMeter(channels, rate));
    if (!meter_->valid()) return false;
  }
  std::vector<int16_t> pcm;
  // Every frame the decoder gives, converted and measured; false when the meter refuses.
  auto drain = [&]() {
    while (avcodec_receive_frame(d.codec, d.frame) == 0) {
      // Built from the first decoded frame, which tells the real sample format.
      if (d.swr == nullptr)
        d.swr = NPlayer::createResampler(&d.frame->ch_layout, d.frame->format, d.frame->sample_rate, rate, channels);
      if (d.swr == nullptr) return false;
      // An upper bound per channel that includes samples the resampler still holds; a capacity of
      // 1024 in stereo needs 2048 values.
      const int capacity = swr_get_out_samples(d.swr, d.frame->nb_samples);
      if (capacity <= 0) continue;
      pcm.resize(static_cast<size_t>(capacity) * static_cast<size_t>(channels));
      uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data());
      const int n = swr_convert(d.swr, &out, capacity, const_cast<const uint8_t**>(d.frame->extended_data),
                                d.frame->nb_samples);
      av_frame_unref(d.frame);
      if (n < 0) return false;
      std::lock_guard<std::mutex> guard(lock_);
      // Only the n samples per channel actually written count, not the capacity.
      if (!meter_->add(pcm.data(), static_cast<size_t>(n))) return false;
      progress_.notify_all();
    }
    return true;
  };
  NPacket packet;
  int failures = 0;
  while (!stop_.load(std::memory_order_acquire)) {
    npacket_blank(&packet);
    const int result = nmedia_read_frame(context, &packet);
    if (result == AVERROR_EOF) {
      // A null packet makes the decoder hand out the frames it still holds back; without it the
      // sound's tail would go unmeasured.
      avcodec_send_packet(d.codec, nullptr);
      return drain();
    }
    if (result < 0) {
      // With a limit of 3, failures 1 to 3 are retried and the fourth in a row ends the scan.
      if (++failures > kMaxReadFailures) return false;
      continue;
    }
    failures = 0;
    const bool ours = packet.stream_index == stream_index;
    // A packet the decoder refuses is damaged: the sound goes on after it, as it plays.
    if (ours) avcodec_send_packet(d.codec, &packet);
    av_packet_unref(&packet);
    // Emptying the decoder after each packet leaves it room to accept the next.
    if (ours && !drain()) return false;
  }
  return false;
}
