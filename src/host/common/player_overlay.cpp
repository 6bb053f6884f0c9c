#include "host/common/player_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "gusplayer/playerstate.h"

namespace host {

namespace {

std::string printable(const char* bytes, size_t n) {
  std::string text;
  for (size_t i = 0; i < n && bytes[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    text += c >= 0x20 ? char(c) : ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, pattern, args...);
  return buffer;
}

// The sample whose bytes hold `address`, counted from 1; 0 for none.
int sampleAt(uint32_t address, const tarv::GusPlayerState* player) {
  if (!player) return 0;
  const auto& instruments = player->song.instruments;
  for (size_t i = 0; i < instruments.size(); ++i) {
    const tarv::Instrument& r = instruments[i];
    if (r.endAddress > r.startAddress && address >= r.startAddress && address <= r.endAddress)
      return int(i) + 1;
  }
  return 0;
}

constexpr int kEntryWidth = 40;
constexpr size_t kOneColumn = 20;  // voices listed in one column, at most

}  // namespace

ModuleLabel readModuleLabel(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[1084] = {};
  in.read(header, sizeof header);
  return readModuleLabel(std::span(reinterpret_cast<const uint8_t*>(header), size_t(in.gcount())));
}

ModuleLabel readModuleLabel(std::span<const uint8_t> bytes) {
  char header[1084] = {};
  const std::streamsize got = std::streamsize(std::min(bytes.size(), sizeof header));
  std::copy_n(bytes.begin(), got, header);
  ModuleLabel label;
  if (got >= 24 && std::string(header, 3) == "MTM") {
    label.title = printable(header + 4, 20);
    label.format = "MTM";
  } else if (got >= 20) {
    label.title = printable(header, 20);
    label.format = got >= 1084 ? "MOD " + printable(header + 1080, 4) : "MOD";
  }
  return label;
}

std::string voiceEntry(int voice, const pc::Gf1Card& card, const tarv::GusPlayerState* player) {
  const pc::Gf1Card::VoiceRegisters v = card.voiceRegisters(voice);
  const bool running = (v.control & 0x03) == 0;
  const uint32_t address = v.position >> 9;
  const int sample = sampleAt(address, player);
  // Samples per second: the position moves on by FC / 1024 each output frame.
  const long rate = std::lround(v.frequency / 1024.0 * card.outputRate());
  uint32_t at = address, length = v.end >> 9;
  if (sample > 0) {
    const tarv::Instrument& r = player->song.instruments[size_t(sample - 1)];
    at = address - r.startAddress;
    length = r.endAddress - r.startAddress;
  }
  return format("%2d %s %3s %5ld  %03X %2d %7u/%-7u", voice, running ? "on" : "--",
                sample > 0 ? std::to_string(sample).c_str() : "-", rate, v.volume >> 4, int(v.pan),
                unsigned(at), unsigned(length));
}

std::vector<std::string> playerOverlayLines(const ModuleLabel& module,
                                            const tarv::GusPlayerState* player,
                                            const pc::Gf1Card& card, double timerHz) {
  std::vector<std::string> lines;
  lines.push_back(module.title.empty() ? "(untitled)" : module.title);
  if (player) {
    const tarv::LoadedSong& song = player->song;
    lines.push_back(format("%s, %d channels", module.format.c_str(), int(song.channelCount)));
    const uint16_t position = song.orderPosition == 0xFFFF ? 0 : song.orderPosition;
    // The player ticks at the timer's rate, 2 x tempo / 5 a second.
    const long tempo = std::lround(timerHz * 5.0 / 2.0);
    // Positions from 0, as the player's progress line and trace count them.
    lines.push_back(format("position %d/%d  pattern %d  row %d  speed %d  tempo %ld", int(position),
                           int(song.songLength), int(player->patternAtPosition(position)),
                           int(song.rowOffset / std::max<uint16_t>(song.rowStride, 1)),
                           int(song.speed), tempo));
  } else {
    lines.push_back("no tune loaded");
  }
  lines.emplace_back();
  // Two columns of voices under one heading each.
  std::string heading = "vc on smp    Hz  vol pn   place/length";
  heading.resize(size_t(kEntryWidth), ' ');
  lines.push_back(heading + heading);
  // The voices the song plays on (channel k sounds on voice channels - k), else every
  // active one; two columns where one would not fit.
  std::vector<int> voices;
  if (player) {
    for (int k = 0; k < player->song.channelCount; ++k) voices.push_back(player->voiceOfChannel(k));
    std::sort(voices.begin(), voices.end());
  } else {
    for (int v = 0; v < card.activeVoices(); ++v) voices.push_back(v);
  }
  const size_t perColumn = voices.size() > kOneColumn ? (voices.size() + 1) / 2 : voices.size();
  if (perColumn == voices.size()) lines.back().resize(size_t(kEntryWidth));
  for (size_t row = 0; row < perColumn; ++row) {
    std::string line = voiceEntry(voices[row], card, player);
    if (row + perColumn < voices.size()) {
      line.resize(size_t(kEntryWidth), ' ');
      line += voiceEntry(voices[row + perColumn], card, player);
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace host
