#include "tools/gusplay/render_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "host/common/flac_writer.h"
#include "host/common/player_overlay.h"
#include "host/common/wav_writer.h"
#include "platform/audio/timeline.h"
#include "text/cp437.h"

namespace gusplay {

namespace {

constexpr double kDefaultSeconds = 60;
// The load's virtual time is rendered too, before the music: a few seconds for the largest
// modules. A WAV header gets room for RF64 where the render with this allowance could pass 4 GB.
constexpr double kLoadAllowanceSeconds = 60;

std::string latin1ToUtf8(const std::string& text) {
  std::string utf8;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      utf8 += c;
    } else {
      utf8 += char(0xC0 | code >> 6);
      utf8 += char(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

// Hands frames to either writer; both take interleaved 16-bit stereo.
template <typename Writer>
RenderedFile renderInto(Writer& writer, const TuneOptions& options, std::ostream& out,
                        std::ostream& progress) {
  RenderedFile result;
  const std::string failure = renderTune(
      options,
      [&](std::span<const int16_t> frames) {
        writer.write(frames);
        result.frames += frames.size() / 2;
      },
      out, progress, &result.stopSignal);
  // A tune that does not load leaves no recording.
  if (!failure.empty()) {
    writer.discard();
    result.failure = options.file + ": " + failure;
    return result;
  }
  result.failure = writer.close();
  return result;
}

}  // namespace

OutputFormat formatFor(const std::string& path) {
  std::string ending = path.substr(path.size() - std::min<size_t>(path.size(), 5));
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ending == ".flac" ? OutputFormat::flac : OutputFormat::wav;
}

std::string titleOf(const std::string& file) {
  const host::ModuleLabel label = host::readModuleLabel(file);
  if (label.title.empty()) {
    const std::string name = std::filesystem::path(file).stem().string();
    return tarv::text::decodeUtf8(name).badChar ? latin1ToUtf8(name) : name;
  }
  if (label.format != "MTM") return latin1ToUtf8(label.title);
  return tarv::text::cp437ToUtf8(reinterpret_cast<const uint8_t*>(label.title.data()),
                                 label.title.size());
}

std::string findSongEnd(TuneOptions& options, int loops, std::ostream& out) {
  SongLength song;
  if (std::string failure = measureSong(options, loops, song); !failure.empty()) return failure;
  if (song.found) {
    out << describeSong(song) << '\n' << std::flush;
    options.songLength = song.length;
  } else if (options.seconds <= 0) {
    return "the song does not come back to a row it played within " +
           std::to_string(int(kSongSearchHours)) + " hours: --seconds gives the time to play";
  }
  return {};
}

RenderedFile renderToFile(TuneOptions options, int loops, const std::string& path,
                          const host::RunInputs& inputs, std::ostream& out,
                          std::ostream& progress) {
  if (std::string error = host::outputIsAnInput(path, inputs); !error.empty()) return {error};
  if (loops > 0) {
    if (std::string failure = findSongEnd(options, loops, out); !failure.empty())
      return {options.file + ": " + failure};
  }
  if (options.seconds <= 0 && options.songLength == 0) options.seconds = kDefaultSeconds;
  // What the recording may hold: the song or the time given, whichever ends it first.
  double playSeconds = options.seconds;
  const double songSeconds = double(options.songLength) / double(pc::kPicosPerSecond);
  if (options.songLength > 0 && (playSeconds <= 0 || songSeconds < playSeconds))
    playSeconds = songSeconds;
  constexpr int kRate = pc::AudioTimeline::kOutputRate;
  if (formatFor(path) == OutputFormat::flac) {
    host::FlacWriter flac;
    if (std::string error = flac.open(path, kRate, titleOf(options.file)); !error.empty())
      return {error};
    return renderInto(flac, options, out, progress);
  }
  host::WavWriter wav;
  const auto mostSamples = uint64_t((playSeconds + kLoadAllowanceSeconds) * kRate * 2);
  if (std::string error = wav.open(path, kRate, mostSamples); !error.empty()) return {error};
  return renderInto(wav, options, out, progress);
}

}  // namespace gusplay
