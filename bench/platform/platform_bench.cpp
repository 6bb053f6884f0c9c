// The virtual PC's costs: composing mode-12h frames, port writes, and the headless host
// running the test program.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

#include "host/common/headless.h"
#include "host/common/png_writer.h"
#include "host/common/scaler.h"
#include "host/common/version.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "testprog/testprog.h"

namespace {

void setMode12h(pc::Machine& m) {
  pc::Regs r;
  r.ax = 0x0012;
  m.intr(0x10, r);
}

// A frame of mode 12h as the headless host makes it: the planes change, the frame ends (the
// adapter takes its snapshot) and the picture is composed through the attribute map and DAC.
void BM_Mode12hFrameComposition(benchmark::State& state) {
  pc::Machine m;
  setMode12h(m);
  uint8_t value = 0;
  for (auto _ : state) {
    m.out16(0x3C4, 0x0F02);
    for (uint32_t offset = 0; offset < pc::Vga::kPlaneBytes; offset += 97) {
      m.poke8(0xA0000 + offset, value++);
    }
    const uint64_t frame = m.vga().framesShown();
    m.waitFor([&] { return m.vga().framesShown() > frame; });
    benchmark::DoNotOptimize(m.vga().shownPicture().pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mode12hFrameComposition)->Unit(benchmark::kMicrosecond);

// A million port writes, the palette data port (DAC auto-increment) and the sequencer's
// 16-bit map-mask write, each a delivery point for interrupts.
void BM_MillionPortWrites(benchmark::State& state) {
  pc::Machine m;
  setMode12h(m);
  const bool word = state.range(0) != 0;
  for (auto _ : state) {
    m.out8(0x3C8, 0);
    for (int i = 0; i < 1'000'000; ++i) {
      if (word) {
        m.out16(0x3C4, uint16_t(((i & 15) << 8) | 0x02));
      } else {
        m.out8(0x3C9, uint8_t(i & 63));
      }
    }
  }
  state.SetLabel(word ? "out16 3C4h (map mask)" : "out8 3C9h (DAC data)");
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_MillionPortWrites)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The headless host with the test program: start, fade in, and waiting on the retrace.
void BM_HeadlessTestProgram(benchmark::State& state) {
  const int frames = int(state.range(0));
  for (auto _ : state) {
    std::istringstream script("wait " + std::to_string(frames) + "\n");
    host::HeadlessOptions options;
    options.script = host::parseScript(script);
    std::ostringstream errors;
    if (host::runHeadless(options, testprog::run, {}, errors) != 0) {
      state.SkipWithError(errors.str().c_str());
      return;
    }
  }
  state.counters["frames/s"] =
      benchmark::Counter(double(state.iterations()) * frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessTestProgram)->Arg(600)->Unit(benchmark::kMillisecond);

// A headless `shot`: the test program's card in mode 12h written as a PNG.
void BM_ShotPng(benchmark::State& state) {
  pc::Vga::Picture picture;
  pc::Machine m;
  m.vga().setFrameListener([&] {
    if (m.vga().framesShown() == 60) {
      picture = m.vga().shownPicture();
      m.terminate(pc::RunEnded::Why::HostStop, 0);
    }
  });
  m.run([&] { testprog::run(m); });
  const std::string path = "bench-shot.png";
  for (auto _ : state) {
    if (const std::string problem = host::writePng(path, picture); !problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ShotPng)->Unit(benchmark::kMillisecond);

// The web page's picture where no whole multiple fits, resampled by area: the whole picture
// (a fade, a new page) and the 16 rows of a highlighted label, at a desktop's 976 x 732
// (1366 x 768) and below 1x, 485 x 363 (500 x 400).
void BM_AreaScaler(benchmark::State& state) {
  const host::Size out{int(state.range(0)), int(state.range(0)) * 3 / 4};
  const int rows = int(state.range(1));
  std::vector<uint32_t> picture(640 * 480);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
  host::AreaScaler scaler;
  scaler.update(picture, {640, 480}, {0, 480}, out);
  for (auto _ : state) {
    benchmark::DoNotOptimize(scaler.update(picture, {640, 480}, {200, 200 + rows}, out));
  }
}
BENCHMARK(BM_AreaScaler)
    ->Args({976, 480})
    ->Args({976, 16})
    ->Args({485, 480})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (host::printedVersion(argc, argv, "bench-platform", std::cout)) return 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
