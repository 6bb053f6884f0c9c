#include "platform/audio.h"

#include <soxr.h>

#include <algorithm>
#include <cstdio>

namespace pc {

struct AudioTimeline::Source {
  std::string name;
  double rate = 0;
  Render render;
  soxr_t resampler = nullptr;
  Time since = 0;              // when the current rate took effect
  Time syncedAt = -1;          // the time of the last sync: nothing more is due then
  uint64_t renderedSince = 0;  // source frames rendered since then
  uint64_t outputCursor = 0;   // the output frame the next resampled frame lands on
  std::vector<int16_t> scratch;
  // Frames rendered at their moments but not resampled yet: the resampler is fed in the
  // larger pieces of each flush, as small calls cost it far more per frame.
  std::vector<int16_t> pending;
  std::vector<int16_t> resampled;
};

namespace {
soxr_t makeResampler(double rate, bool lowLatency) {
  soxr_error_t error = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  // soxr dithers 16-bit output with random noise by default, which would make two runs of
  // the same program sound different in their lowest bits.
  io.flags |= SOXR_NO_DITHER;
  // 16-bit quality. For the window, small transform blocks: soxr then holds back at most
  // about 12 ms of sound at any rate a device uses, where its defaults hold up to 50 ms and
  // release it in bursts, which the window's latency budget could not absorb. Offline, the
  // default blocks cost far less per frame.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  if (lowLatency) {
    runtime.log2_min_dft_size = 7;
    runtime.log2_large_dft_size = 8;
  }
  soxr_t r = soxr_create(rate, AudioTimeline::kOutputRate, 2, &error, &io, &quality, &runtime);
  if (error) {
    std::fprintf(stderr, "audio: cannot resample from %.2f Hz: %s\n", rate, error);
    return nullptr;
  }
  return r;
}
}  // namespace

AudioTimeline::AudioTimeline(Machine& machine, bool lowLatency)
    : machine_(machine), lowLatency_(lowLatency) {
  scheduleFlush();
}

AudioTimeline::~AudioTimeline() {
  for (auto& [id, s] : sources_) soxr_delete(s->resampler);
}

uint64_t AudioTimeline::outputFrameAt(Time t) const {
  return uint64_t(__int128(t) * kOutputRate / kPicosPerSecond);
}

int AudioTimeline::addSource(std::string name, double rate, Render render) {
  auto s = std::make_unique<Source>();
  s->name = std::move(name);
  s->rate = rate;
  s->render = std::move(render);
  s->resampler = makeResampler(rate, lowLatency_);
  s->since = machine_.now();
  s->outputCursor = std::max(outputFrameAt(machine_.now()), framesOut_);
  const int id = nextId_++;
  sources_[id] = std::move(s);
  return id;
}

void AudioTimeline::resampleInto(Source& s, std::span<const int16_t> in, bool last) {
  if (!s.resampler) return;
  const size_t inFrames = in.size() / 2;
  size_t outCapacity = size_t(double(inFrames) * kOutputRate / s.rate) + 1024;
  s.resampled.resize(outCapacity * 2);
  size_t consumed = 0;
  size_t produced = 0;
  soxr_process(s.resampler, last ? nullptr : in.data(), last ? 0 : inFrames, &consumed,
               s.resampled.data(), outCapacity, &produced);
  const uint64_t start = s.outputCursor;
  const uint64_t end = start + produced;
  if (end > framesOut_) {
    const size_t needed = size_t(end - framesOut_) * 2;
    if (mix_.size() < needed) mix_.resize(needed, 0);
  }
  for (size_t i = 0; i < produced; ++i) {
    const uint64_t frame = start + i;
    if (frame < framesOut_) continue;  // arrived after it was handed out
    const size_t at = size_t(frame - framesOut_) * 2;
    mix_[at] += s.resampled[i * 2];
    mix_[at + 1] += s.resampled[i * 2 + 1];
  }
  s.outputCursor = end;
}

void AudioTimeline::syncSource(int id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  Source& s = *it->second;
  // Devices sync before every change, often many times at one instant (a sample upload).
  if (s.syncedAt == machine_.now()) return;
  s.syncedAt = machine_.now();
  const Time elapsed = machine_.now() - s.since;
  const uint64_t due = uint64_t(double(elapsed) * s.rate / double(kPicosPerSecond));
  if (due <= s.renderedSince) return;
  const size_t frames = size_t(due - s.renderedSince);
  s.scratch.assign(frames * 2, 0);
  s.render(s.scratch);
  s.renderedSince = due;
  s.pending.insert(s.pending.end(), s.scratch.begin(), s.scratch.end());
}

void AudioTimeline::resamplePending(Source& s) {
  if (s.pending.empty()) return;
  resampleInto(s, s.pending, false);
  s.pending.clear();
}

void AudioTimeline::setSourceRate(int id, double rate) {
  auto it = sources_.find(id);
  if (it == sources_.end() || it->second->rate == rate) return;
  syncSource(id);
  Source& s = *it->second;
  resamplePending(s);
  resampleInto(s, {}, true);  // drain what the old rate still holds
  soxr_delete(s.resampler);
  s.rate = rate;
  s.resampler = makeResampler(rate, lowLatency_);
  s.since = machine_.now();
  s.renderedSince = 0;
}

void AudioTimeline::removeSource(int id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  syncSource(id);
  resamplePending(*it->second);
  resampleInto(*it->second, {}, true);
  soxr_delete(it->second->resampler);
  sources_.erase(it);
}

void AudioTimeline::flush() {
  for (auto& [id, s] : sources_) {
    syncSource(id);
    resamplePending(*s);
  }
  // Output is final up to the point every source has reached, and never beyond now.
  uint64_t ready = outputFrameAt(machine_.now());
  for (auto& [id, s] : sources_) ready = std::min(ready, s->outputCursor);
  if (ready <= framesOut_) return;
  const size_t frames = size_t(ready - framesOut_);
  if (mix_.size() < frames * 2) mix_.resize(frames * 2, 0);
  std::vector<int16_t> out(frames * 2);
  for (size_t i = 0; i < frames * 2; ++i) {
    out[i] = int16_t(std::clamp(mix_[i], int32_t(-32768), int32_t(32767)));
  }
  mix_.erase(mix_.begin(), mix_.begin() + long(frames * 2));
  framesOut_ = ready;
  if (sink_) sink_(out);
}

void AudioTimeline::scheduleFlush() {
  machine_.schedule(machine_.now() + kFlushInterval, [this] {
    flush();
    scheduleFlush();
  });
}

}  // namespace pc
