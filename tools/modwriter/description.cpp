#include "tools/modwriter/description.h"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "tools/modwriter/modwriter.h"
#include "tools/modwriter/synth.h"

namespace modwriter {
namespace {

// The text after the first `skip` words of a line.
std::string_view rest(std::string_view line, std::size_t skip) {
  std::size_t at = 0;
  for (std::size_t i = 0; i <= skip; ++i) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return {};
    if (i == skip) break;
    at = line.find_first_of(" \t", at);
  }
  return line.substr(at);
}

long number(std::string_view word) {
  std::size_t used = 0;
  const std::string text(word);
  long value = 0;
  try {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    value = std::stol(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
    if (hex) used += 2;
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty()) throw std::invalid_argument("not a number: " + text);
  return value;
}

synth::Wave synthesise(std::string_view kind, int drumNote) {
  using namespace synth;
  const double rate = rateOfNote(drumNote);
  static const std::map<std::string_view, std::function<Wave(double)>> kinds = {
      {"bass", [](double) { return bass(); }},
      {"squarebass", [](double) { return squareBass(); }},
      {"lead", [](double) { return lead(); }},
      {"softlead", [](double) { return softLead(); }},
      {"pad", [](double) { return pad(); }},
      {"pluck", [](double) { return pluck(); }},
      {"bell", [](double) { return bell(); }},
      {"kick", kick},
      {"snare", snare},
      {"hihat", hihat},
      {"openhat", openHat},
      {"clap", clap},
      {"crash", crash},
      {"tom", tom},
      {"empty", [](double) { return Wave{}; }},
  };
  auto found = kinds.find(kind);
  if (found == kinds.end()) throw std::invalid_argument("unknown sample kind");
  return found->second(rate);
}

class Description {
 public:
  void apply(std::string_view line) {
    const std::vector<std::string_view> w = splitWords(line);
    if (w.empty()) return;
    const std::string_view what = w[0];
    if (what == "mod" || what == "mtm") return start(w);
    if (!mod_ && !mtm_) throw std::invalid_argument("the first directive is mod or mtm");
    if (what == "title") {
      mod_ ? mod_->title(rest(line, 1)) : mtm_->title(rest(line, 1));
    } else if (what == "sample") {
      sample(line, w);
    } else if (what == "order") {
      std::vector<int> order;
      for (std::size_t i = 1; i < w.size(); ++i) order.push_back(int(number(w[i])));
      mod_ ? mod_->order(order) : mtm_->order(order);
    } else if (what == "cell") {
      if (w.size() < 5) throw std::invalid_argument("cell P R C NOTE [INS [EFFECT]]");
      const int p = int(number(w[1])), r = int(number(w[2])), c = int(number(w[3]));
      const std::string_view text = rest(line, 4);
      mod_ ? mod_->cell(p, r, c, text) : mtm_->cell(p, r, c, text);
    } else if (what == "comment") {
      if (!mtm_) throw std::invalid_argument("comment is for MTM");
      comment_.emplace_back(rest(line, 1));
      mtm_->comment(comment_);
    } else if (what == "poke") {
      if (w.size() != 3) throw std::invalid_argument("poke OFFSET VALUE");
      const auto offset = std::size_t(number(w[1]));
      const auto value = uint8_t(number(w[2]));
      mod_ ? mod_->poke(offset, value) : mtm_->poke(offset, value);
    } else {
      throw std::invalid_argument("unknown directive");
    }
  }

  std::vector<uint8_t> bytes() const {
    if (mod_) return mod_->bytes();
    if (mtm_) return mtm_->bytes();
    throw std::invalid_argument("no mod or mtm directive");
  }

 private:
  void start(const std::vector<std::string_view>& w) {
    if (mod_ || mtm_) throw std::invalid_argument("a second mod or mtm directive");
    if (w[0] == "mtm") {
      mtm_.emplace(w.size() > 1 ? int(number(w[1])) : 32);
      return;
    }
    if (w.size() < 2) throw std::invalid_argument("mod SIGNATURE [CHANNELS]");
    const std::string_view signature = w[1] == "none" ? ModBuilder::kNoSignature : w[1];
    mod_.emplace(signature, w.size() > 2 ? int(number(w[2])) : 4);
  }

  void sample(std::string_view line, const std::vector<std::string_view>& w) {
    if (w.size() < 3) throw std::invalid_argument("sample N KIND [volume=V] [note=..]");
    const int n = int(number(w[1]));
    int volume = 64, note = 24;
    std::string name;
    for (std::size_t i = 3; i < w.size(); ++i) {
      if (w[i].starts_with("volume=")) {
        volume = int(number(w[i].substr(7)));
      } else if (w[i].starts_with("note=")) {
        note = parseNote(w[i].substr(5));
        if (note == kNoNote) throw std::invalid_argument("note= needs a note");
      } else if (w[i].starts_with("name=")) {
        name = std::string(rest(line, i)).substr(5);
        break;
      } else {
        throw std::invalid_argument("unknown sample option");
      }
    }
    const synth::Wave wave = synthesise(w[2], note);
    if (mod_) {
      mod_->sample(n, synth::modSample(wave, volume, name));
    } else {
      mtm_->sample(n, synth::mtmSample(wave, volume, name));
    }
  }

  std::optional<ModBuilder> mod_;
  std::optional<MtmBuilder> mtm_;
  std::vector<std::string> comment_;
};

}  // namespace

std::vector<uint8_t> buildFromDescription(std::string_view text) {
  Description description;
  int lineNumber = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    ++lineNumber;
    // A '#' at the start or after a space begins a comment; in "C#2" it is part of a note.
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
        line = line.substr(0, i);
        break;
      }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    try {
      description.apply(line);
    } catch (const std::exception& e) {
      throw std::invalid_argument("line " + std::to_string(lineNumber) + ": " + e.what());
    }
    at = end + 1;
  }
  return description.bytes();
}

}  // namespace modwriter
