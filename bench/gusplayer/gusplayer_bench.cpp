// Seconds of 48 kHz audio per second of CPU: the reader's GUS player on the virtual PC with
// the emulated card (the path of tarvendel-gusplay --wav), libopenmpt and libxmp, each with
// linear interpolation, on a 4-channel and an 8-channel module; then the ratios. And the
// time playerLoad takes for a module of about 300 KB.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <unistd.h>

#ifdef TARV_HAVE_XMP
#include <xmp.h>
#endif

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gusplayer/player.h"
#include "platform/dos.h"
#include "tools/gusplay/tuneplayer.h"
#include "tools/modwriter/modwriter.h"
#include "tools/modwriter/synth.h"

namespace {

constexpr double kSeconds = 60;  // what tarvendel-gusplay --wav renders by default
constexpr int kRate = 48000;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A busy module of our own: every channel plays a note on every other row.
std::vector<uint8_t> composed(const char* signature, int channels) {
  using namespace modwriter;
  ModBuilder b(signature);
  b.sample(1, synth::modSample(synth::bass(), 64, "bass"));
  b.sample(2, synth::modSample(synth::lead(), 48, "lead"));
  b.sample(3, synth::modSample(synth::pad(), 40, "pad"));
  b.sample(4, synth::modSample(synth::pluck(), 56, "pluck"));
  b.order({0, 1, 2, 3});
  const char* notes[] = {"C-1", "E-1", "G-2", "A#2", "D-3", "F-2", "A-1", "C-3"};
  for (int p = 0; p < 4; ++p) {
    for (int r = 0; r < 64; r += 2) {
      for (int k = 0; k < channels; ++k) {
        const std::string cell = std::string(notes[(r / 2 + k + p) % 8]) + " 0" +
                                 char('1' + (k % 4)) + ((r % 8 == 0) ? " A02" : " ...");
        b.cell(p, r, k, cell);
      }
    }
  }
  return b.bytes();
}

struct Tune {
  std::string name;
  std::string path;  // on disk, for the player
  std::vector<uint8_t> bytes;
};

std::string scratchFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench-gusplayer-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / name;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return file.string();
}

// The 4-channel module: a real one when Debian's game data is installed; the 8-channel one:
// the second tune when it is built; otherwise modules of our own.
const std::vector<Tune>& tunes() {
  static const std::vector<Tune> list = [] {
    std::vector<Tune> out;
    const std::string real4 = "/usr/share/games/circuslinux/data/music/klovninarki.mod";
    if (std::filesystem::exists(real4)) {
      out.push_back({"4ch", real4, readFile(real4)});
    } else {
      auto bytes = composed("M.K.", 4);
      out.push_back({"4ch", scratchFile("four.mod", bytes), bytes});
    }
    const std::string tune8 = std::string(TARV_RUN_DIR) + "/zarnetix.001";
    if (std::filesystem::exists(tune8)) {
      out.push_back({"8ch", tune8, readFile(tune8)});
    } else {
      auto bytes = composed("8CHN", 8);
      out.push_back({"8ch", scratchFile("eight.mod", bytes), bytes});
    }
    return out;
  }();
  return list;
}

// Seconds of audio per CPU second, by engine and tune, for the summary.
std::map<std::string, std::map<std::string, double>>& speeds() {
  static std::map<std::string, std::map<std::string, double>> s;
  return s;
}

// A rate counter is divided by the CPU time measured: audio seconds per CPU second.
void report(benchmark::State& state, const Tune& tune, double audioSeconds) {
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
  state.SetLabel(tune.path);
}

void BM_GusPlayer(benchmark::State& state) {
  const Tune& tune = tunes()[state.range(0)];
  gusplay::TuneOptions options;
  options.file = tune.path;
  options.seconds = kSeconds;
  double audio = 0;
  for (auto _ : state) {
    uint64_t frames = 0;
    std::ostringstream ignored;
    const std::string failure = gusplay::renderTune(
        options, [&](std::span<const int16_t> f) { frames += f.size() / 2; }, ignored, ignored);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    audio += double(frames) / kRate;
  }
  report(state, tune, audio);
}

void BM_OpenMpt(benchmark::State& state) {
  const Tune& tune = tunes()[state.range(0)];
  std::vector<int16_t> buffer(2 * 4800);
  double audio = 0;
  for (auto _ : state) {
    openmpt_module* mod =
        openmpt_module_create_from_memory2(tune.bytes.data(), tune.bytes.size(), nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod) {
      state.SkipWithError("libopenmpt cannot read the module");
      return;
    }
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    openmpt_module_set_repeat_count(mod, -1);
    size_t frames = 0;
    while (frames < size_t(kSeconds * kRate)) {
      frames += openmpt_module_read_interleaved_stereo(mod, kRate, 4800, buffer.data());
    }
    openmpt_module_destroy(mod);
    audio += double(frames) / kRate;
  }
  report(state, tune, audio);
}

#ifdef TARV_HAVE_XMP
void BM_Xmp(benchmark::State& state) {
  const Tune& tune = tunes()[state.range(0)];
  std::vector<int16_t> buffer(2 * 4800);
  double audio = 0;
  for (auto _ : state) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, tune.bytes.data(), long(tune.bytes.size())) != 0) {
      xmp_free_context(ctx);
      state.SkipWithError("libxmp cannot read the module");
      return;
    }
    xmp_start_player(ctx, kRate, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    size_t frames = 0;
    while (frames < size_t(kSeconds * kRate)) {
      xmp_play_buffer(ctx, buffer.data(), int(buffer.size() * sizeof(int16_t)), 0);
      frames += buffer.size() / 2;
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    audio += double(frames) / kRate;
  }
  report(state, tune, audio);
}
#endif

// playerLoad of a module of about 300 KB, on a machine set up once.
void BM_Load300K(benchmark::State& state) {
  std::string path = "/usr/share/games/circuslinux/data/music/klovninarki.mod";
  if (!std::filesystem::exists(path)) {
    modwriter::ModBuilder b("M.K.");
    for (int n = 1; n <= 10; ++n) b.sample(n, {.data = std::vector<int8_t>(30000, int8_t(n))});
    b.order({0, 1, 2, 3, 4, 5, 6, 7});
    path = scratchFile("load.mod", b.bytes());
  }
  pc::Machine machine(gusplay::machineConfigFor(path));
  pc::Gf1Card card(0x220, 1024);
  pc::attachGf1(machine, card);
  pc::Regs r;
  r.setAh(0x4A);
  r.es = machine.dos().programPsp();
  r.bx = 0x4B00;
  machine.intr(0x21, r);
  const std::string name = gusplay::dosNameOf(path);
  for (size_t i = 0; i <= name.size(); ++i) {
    machine.poke8(uint32_t(0x10000 + i), i < name.size() ? uint8_t(name[i]) : 0);
  }
  tarv::GusPlayer player(machine);
  if (player.playerInit()) {
    state.SkipWithError("no card");
    return;
  }
  for (auto _ : state) {
    if (player.playerLoad(pc::FarPtr{0, 0x1000})) {
      state.SkipWithError("the load failed");
      return;
    }
    state.PauseTiming();
    player.playerFree();
    state.ResumeTiming();
  }
  state.SetLabel(path + " (" + std::to_string(std::filesystem::file_size(path) / 1024) + " KB)");
}

BENCHMARK(BM_GusPlayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenMpt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#ifdef TARV_HAVE_XMP
BENCHMARK(BM_Xmp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#endif
BENCHMARK(BM_Load300K)->Unit(benchmark::kMillisecond);

// Collects the speeds as the runs finish, for the ratios printed at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("audio_s_per_cpu_s");
      if (it == run.counters.end() || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const std::string engine = name.substr(3, name.find('/') - 3);
      const int index = std::stoi(name.substr(name.find('/') + 1));
      speeds()[tunes()[index].name][engine] = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nSeconds of 48 kHz audio per second of CPU (linear interpolation):\n");
  std::printf("%-5s %12s %12s %12s %14s %14s\n", "tune", "gusplayer", "libopenmpt", "libxmp",
              "vs libopenmpt", "vs libxmp");
  for (const auto& [tune, engineSpeeds] : speeds()) {
    const auto& engines = engineSpeeds;
    auto get = [&engines](const char* e) {
      auto it = engines.find(e);
      return it == engines.end() ? 0.0 : it->second;
    };
    const double own = get("GusPlayer"), mpt = get("OpenMpt"), xmp = get("Xmp");
    std::printf("%-5s %12.1f %12.1f %12.1f %13.2fx %13.2fx\n", tune.c_str(), own, mpt, xmp,
                mpt > 0 ? own / mpt : 0.0, xmp > 0 ? own / xmp : 0.0);
    if (xmp > 0) {
      std::printf("      goal: at least twice libxmp's speed: %s\n",
                  own >= 2 * xmp ? "met" : "NOT met");
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(
      std::filesystem::temp_directory_path() / ("bench-gusplayer-" + std::to_string(getpid())),
      ignored);
  return 0;
}
