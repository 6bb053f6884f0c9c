// Seconds of 48 kHz audio per second of CPU: the reader's GUS player on the virtual PC with
// the emulated card (the path of tarvendel-gusplay --wav), libopenmpt and libxmp, each with
// linear interpolation, on six real modules; then the ratios and their median. The time
// playerLoad takes for a module of about 300 KB, per sample byte beside libxmp's and
// libopenmpt's loads of the same module. How much of each real module's mix goes
// beyond full scale at unity and at the default output gain. The resampler's quality and cost
// (resampling.cpp).
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <unistd.h>

#ifdef TARV_HAVE_XMP
#include <xmp.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/gusplayer/resampling.h"
#include "gusplayer/player.h"
#include "host/common/version.h"
#include "platform/audio/timeline.h"
#include "platform/dos.h"
#include "tools/gusplay/tuneplayer.h"
#include "tools/modwriter/modwriter.h"

namespace {

constexpr double kSeconds = 60;  // what tarvendel-gusplay --wav renders by default
constexpr int kRate = 48000;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string scratchFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench-gusplayer-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / name;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return file.string();
}

// The six real modules the speed goal is measured on, from Debian's game data.
const char* const kSpeedModules[] = {
    "/usr/share/games/circuslinux/data/music/klovninarki.mod",
    "/usr/share/games/freedroid/sound/dreamfish-sanxion.mod",
    "/usr/share/games/freedroid/sound/starpaws.mod",
    "/usr/share/games/ironseed/sound/SCAVENG.MOD",
    "/usr/share/games/ironseed/sound/VOID.MOD",
    "/usr/share/games/ironseed/sound/AARD.MOD",
};
constexpr int kSpeedModuleCount = 6;

// Where the clipping figures come from: every module of these packages.
const char* const kModuleFolders[] = {
    "/usr/share/games/circuslinux/data/music",
    "/usr/share/games/tecnoballz/musics",
    "/usr/share/games/freedroid/sound",
    "/usr/share/games/ironseed/sound",
};

struct Tune {
  std::string name;
  std::string path;
  std::vector<uint8_t> bytes;  // empty when the module is not installed
};

Tune tuneAt(const std::string& path) {
  return {std::filesystem::path(path).filename().string(), path,
          std::filesystem::exists(path) ? readFile(path) : std::vector<uint8_t>{}};
}

const std::vector<Tune>& tunes() {
  static const std::vector<Tune> list = [] {
    std::vector<Tune> out;
    for (const char* path : kSpeedModules) out.push_back(tuneAt(path));
    return out;
  }();
  return list;
}

const Tune* installed(benchmark::State& state) {
  const Tune& tune = tunes()[size_t(state.range(0))];
  if (tune.bytes.empty()) {
    state.SkipWithError((tune.path + " is not installed (scripts/setup installs it)").c_str());
    return nullptr;
  }
  return &tune;
}

// Seconds of audio per CPU second, by tune (in the order above) and engine, for the summary.
// A run with repetitions reports each repetition and then its aggregates; the median wins.
struct Speed {
  double value = 0;
  bool median = false;
};
std::map<int, std::map<std::string, Speed>>& speeds() {
  static std::map<int, std::map<std::string, Speed>> s;
  return s;
}

// A rate counter is divided by the CPU time measured: audio seconds per CPU second.
void report(benchmark::State& state, const Tune& tune, double audioSeconds) {
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
  state.SetLabel(tune.name);
}

void BM_GusPlayer(benchmark::State& state) {
  const Tune* tune = installed(state);
  if (!tune) return;
  gusplay::TuneOptions options;
  options.file = tune->path;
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
  report(state, *tune, audio);
}

void BM_OpenMpt(benchmark::State& state) {
  const Tune* tune = installed(state);
  if (!tune) return;
  std::vector<int16_t> buffer(2 * 4800);
  double audio = 0;
  for (auto _ : state) {
    openmpt_module* mod =
        openmpt_module_create_from_memory2(tune->bytes.data(), tune->bytes.size(), nullptr, nullptr,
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
  report(state, *tune, audio);
}

#ifdef TARV_HAVE_XMP
void BM_Xmp(benchmark::State& state) {
  const Tune* tune = installed(state);
  if (!tune) return;
  std::vector<int16_t> buffer(2 * 4800);
  double audio = 0;
  for (auto _ : state) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, tune->bytes.data(), long(tune->bytes.size())) != 0) {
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
  report(state, *tune, audio);
}
#endif

// How often the output stage finds the mix beyond full scale, module by module, over 60 s:
// at unity gain (what clipped before there was headroom) and at the default gain.
struct Clipping {
  std::string name;
  double unityPercent = 0;
  double defaultPercent = 0;
  double limitedPercent = 0;
};
std::vector<Clipping>& clippings() {
  static std::vector<Clipping> c;
  return c;
}

void BM_Clipping(benchmark::State& state, const std::string& path) {
  Clipping result{std::filesystem::path(path).filename().string()};
  for (auto _ : state) {
    for (const double gain : {0.0, pc::Gf1Card::kDefaultOutputGainDb}) {
      gusplay::TuneOptions options;
      options.file = path;
      options.seconds = kSeconds;
      options.card.gainDb = gain;
      pc::AudioTimeline::OutputCounts counts;
      options.outputCounts = &counts;
      std::ostringstream ignored;
      const std::string failure = gusplay::renderTune(
          options, [](std::span<const int16_t>) {}, ignored, ignored);
      if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
      }
      const double samples = double(std::max<uint64_t>(counts.samples, 1));
      const double over = 100.0 * double(counts.overFullScale) / samples;
      if (gain == 0) {
        result.unityPercent = over;
      } else {
        result.defaultPercent = over;
        result.limitedPercent = 100.0 * double(counts.limited) / samples;
      }
    }
  }
  state.counters["over_pct_unity"] = result.unityPercent;
  state.counters["over_pct_default"] = result.defaultPercent;
  state.counters["limited_pct_default"] = result.limitedPercent;
  state.SetLabel(result.name);
  clippings().push_back(result);
}

void registerClipping() {
  std::vector<std::string> paths;
  for (const char* folder : kModuleFolders) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".mod" || ext == ".mtm") paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    benchmark::RegisterBenchmark(
        ("BM_Clipping/" + std::filesystem::path(path).filename().string()).c_str(), BM_Clipping,
        path)
        ->Iterations(1)
        ->Repetitions(1)  // the same figures every time
        ->Unit(benchmark::kMillisecond);
  }
}

// The module of about 300 KB the loads are timed on, or one made alike where it is not
// installed.
const std::string& loadModule() {
  static const std::string path = [] {
    std::string p = "/usr/share/games/circuslinux/data/music/klovninarki.mod";
    if (std::filesystem::exists(p)) return p;
    modwriter::ModBuilder b("M.K.");
    for (int n = 1; n <= 10; ++n) b.sample(n, {.data = std::vector<int8_t>(30000, int8_t(n))});
    b.order({0, 1, 2, 3, 4, 5, 6, 7});
    return scratchFile("load.mod", b.bytes());
  }();
  return path;
}

// A 31-sample MOD's sample bytes, as its headers give their lengths (in words, big-endian).
double sampleBytes(const std::vector<uint8_t>& mod) {
  double bytes = 0;
  for (size_t i = 0; i < 31; ++i) {
    const size_t at = 20 + 30 * i + 22;
    if (at + 1 < mod.size()) bytes += 2.0 * (mod[at] << 8 | mod[at + 1]);
  }
  return bytes;
}

// Nanoseconds of CPU per sample byte, by engine, for the summary.
std::map<std::string, double>& loadCosts() {
  static std::map<std::string, double> c;
  return c;
}

// The loads' cost counter: the sample bytes, once per iteration, as a rate inverted (seconds
// a byte).
void reportLoad(benchmark::State& state, double bytes) {
  state.counters["s_per_sample_byte"] = benchmark::Counter(
      bytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadXmpOrOpenMpt(benchmark::State& state, bool xmp) {
  const std::vector<uint8_t> bytes = readFile(loadModule());
  for (auto _ : state) {
    if (xmp) {
#ifdef TARV_HAVE_XMP
      xmp_context ctx = xmp_create_context();
      if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(ctx);
        state.SkipWithError("libxmp cannot read the module");
        return;
      }
      xmp_release_module(ctx);
      xmp_free_context(ctx);
#endif
    } else {
      openmpt_module* mod =
          openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
      if (!mod) {
        state.SkipWithError("libopenmpt cannot read the module");
        return;
      }
      openmpt_module_destroy(mod);
    }
  }
  reportLoad(state, sampleBytes(bytes));
}

// playerLoad of a module of about 300 KB, on a machine set up once.
void BM_Load300K(benchmark::State& state) {
  const std::string& path = loadModule();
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
  reportLoad(state, sampleBytes(readFile(path)));
  state.SetLabel(path + " (" + std::to_string(std::filesystem::file_size(path) / 1024) + " KB)");
}

// The engines module by module, one after the other, three times each, so that a change in
// the machine's load while the benchmark runs falls on all three alike; the ratios come from
// the medians.
void registerSpeeds() {
  struct Engine {
    const char* name;
    void (*run)(benchmark::State&);
  };
  const Engine engines[] = {
      {"BM_GusPlayer", BM_GusPlayer},
      {"BM_OpenMpt", BM_OpenMpt},
#ifdef TARV_HAVE_XMP
      {"BM_Xmp", BM_Xmp},
#endif
  };
  for (int module = 0; module < kSpeedModuleCount; ++module) {
    for (const Engine& e : engines) {
      benchmark::RegisterBenchmark(e.name, e.run)
          ->Arg(module)
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->Repetitions(3)
          ->ReportAggregatesOnly(true);
    }
  }
}

BENCHMARK(BM_Load300K)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadXmpOrOpenMpt, Xmp, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadXmpOrOpenMpt, OpenMpt, false)->Unit(benchmark::kMillisecond);

// Collects the speeds as the runs finish, for the ratios printed at the end: a single run's
// figure, or the median of its repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate;
      if (run.error_occurred || (median && run.aggregate_name != "median")) continue;
      if (auto cost = run.counters.find("s_per_sample_byte"); cost != run.counters.end()) {
        loadCosts()[run.benchmark_name()] = cost->second.value * 1e9;
      }
      if (auto cost = run.counters.find("s_per_frame"); cost != run.counters.end()) {
        resampling::noteCost(run.run_name.function_name, cost->second.value, median);
      }
      auto it = run.counters.find("audio_s_per_cpu_s");
      if (it == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      const std::string engine = name.substr(3);
      const int index = std::stoi(run.run_name.args);
      Speed& speed = speeds()[index][engine];
      if (median || !speed.median) speed = {it->second.value, median};
    }
  }
};

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printSpeeds() {
  if (speeds().empty()) return;
  std::printf("\nSeconds of 48 kHz audio per second of CPU (libopenmpt and libxmp: linear):\n");
  std::printf("%-24s %10s %11s %9s %14s %11s\n", "module", "gusplayer", "libopenmpt", "libxmp",
              "vs libopenmpt", "vs libxmp");
  std::vector<double> versusMpt, versusXmp;
  for (const auto& [index, engines] : speeds()) {
    auto get = [&engines](const char* e) {
      auto it = engines.find(e);
      return it == engines.end() ? 0.0 : it->second.value;
    };
    const double own = get("GusPlayer"), mpt = get("OpenMpt"), xmp = get("Xmp");
    if (own > 0 && mpt > 0) versusMpt.push_back(own / mpt);
    if (own > 0 && xmp > 0) versusXmp.push_back(own / xmp);
    std::printf("%-24s %10.1f %11.1f %9.1f %13.2fx %10.2fx\n", tunes()[size_t(index)].name.c_str(),
                own, mpt, xmp, mpt > 0 ? own / mpt : 0.0, xmp > 0 ? own / xmp : 0.0);
  }
  std::printf("%-24s %10s %11s %9s %13.2fx %10.2fx\n", "median", "", "", "", medianOf(versusMpt),
              medianOf(versusXmp));
  if (!versusXmp.empty()) {
    std::printf("goal: a median of at least twice libxmp's speed: %s\n",
                medianOf(versusXmp) >= 2 ? "met" : "NOT met");
  }
}

void printLoadCosts() {
  if (loadCosts().empty()) return;
  std::printf("\nLoad cost per sample byte (%s):\n", loadModule().c_str());
  double own = -1;
  for (const auto& [name, ns] : loadCosts()) {
    std::printf("%-40s %8.2f ns\n", name.c_str(), ns);
    if (name == "BM_Load300K") own = ns;
  }
  if (own >= 0) {
    std::printf("goal: playerLoad at most 2 ns a sample byte: %s\n", own <= 2 ? "met" : "NOT met");
  }
}

void printClipping() {
  if (clippings().empty()) return;
  std::printf("\nSamples beyond full scale before the limiter, in 60 s (%% of all samples):\n");
  std::printf("%-36s %10s %10s %10s\n", "module", "at 0 dB", "default", "limited");
  int unityOver = 0, defaultOver = 0;
  for (const Clipping& c : clippings()) {
    std::printf("%-36s %9.4f%% %9.4f%% %9.4f%%\n", c.name.c_str(), c.unityPercent, c.defaultPercent,
                c.limitedPercent);
    unityOver += c.unityPercent > 0.01;
    defaultOver += c.defaultPercent > 0.01;
  }
  std::printf("modules above 0.01 %%: %d of %zu at 0 dB, %d at the default gain (%.1f dB)\n",
              unityOver, clippings().size(), defaultOver, pc::Gf1Card::kDefaultOutputGainDb);
  std::printf("goal: none above 0.01 %% at the default gain: %s\n",
              defaultOver == 0 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  if (host::printedVersion(argc, argv, "bench-gusplayer", std::cout)) return 0;
  benchmark::Initialize(&argc, argv);
  registerSpeeds();
  registerClipping();
  resampling::registerBenchmarks();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printSpeeds();
  printLoadCosts();
  printClipping();
  resampling::printQuality();
  std::error_code ignored;
  std::filesystem::remove_all(
      std::filesystem::temp_directory_path() / ("bench-gusplayer-" + std::to_string(getpid())),
      ignored);
  return 0;
}
