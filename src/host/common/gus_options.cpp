#include "host/common/gus_options.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {
std::string lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string quoted(std::string_view text) {
  std::string s = "\"";
  s += text;
  s += '"';
  return s;
}
}  // namespace

std::unique_ptr<pc::Gf1Card> makeGusCard(const GusOptions& options) {
  if (!options.present) return nullptr;
  auto card = std::make_unique<pc::Gf1Card>(options.basePort, options.memoryKb);
  card->setOutputGainDb(options.gainDb);
  return card;
}

std::string parseGusPort(std::string_view text, GusOptions& options) {
  std::string s = lower(text);
  if (s == "none") {
    options.present = false;
    return {};
  }
  if (s.starts_with("0x")) {
    s.erase(0, 2);
  } else if (s.ends_with('h')) {
    s.pop_back();
  }
  std::string bad =
      quoted(text) + " is not a card base port; use 210, 220, 230, 240, 250, 260 or none";
  if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
      })) {
    return bad;
  }
  const unsigned long port = std::stoul(s, nullptr, 16);
  if (port < 0x210 || port > 0x260 || port % 0x10 != 0) return bad;
  options.present = true;
  options.basePort = uint16_t(port);
  return {};
}

std::string parseGusMemory(std::string_view text, GusOptions& options) {
  for (int kb : {256, 512, 768, 1024}) {
    if (text == std::to_string(kb)) {
      options.memoryKb = kb;
      return {};
    }
  }
  return quoted(text) + " is not a card memory size; use 256, 512, 768 or 1024 (KB)";
}

}  // namespace host
