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

// A number that must lie from `lowest` to `highest`: a field of the file, a place in it or a
// count, checked before it is narrowed to the field's type.
int numberIn(std::string_view word, long lowest, long highest, std::string_view what) {
  const long value = number(word);
  if (value < lowest || value > highest) {
    throw std::out_of_range(std::string(what) + " must be " + std::to_string(lowest) + " to " +
                            std::to_string(highest) + ", not " + std::string(word));
  }
  return int(value);
}

constexpr int kMaxChannels = 32;
constexpr int kMaxPattern = 255;  // a pattern number is one byte in either format
// An MTM comment is a 16-bit count of bytes, in lines of 40.
constexpr std::size_t kMaxCommentLines = 0xFFFF / 40;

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
  // `lineNumber` is where the line stands in the text, for the pokes checked at the end.
  void apply(std::string_view line, int lineNumber) {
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
      for (std::size_t i = 1; i < w.size(); ++i)
        order.push_back(numberIn(w[i], 0, kMaxPattern, "an order entry"));
      mod_ ? mod_->order(order) : mtm_->order(order);
    } else if (what == "cell") {
      if (w.size() < 5) throw std::invalid_argument("cell P R C NOTE [INS [EFFECT]]");
      const int channels = mod_ ? mod_->channels() : mtm_->channels();
      const int p = numberIn(w[1], 0, kMaxPattern, "the pattern");
      const int r = numberIn(w[2], 0, kRows - 1, "the row");
      const int c = numberIn(w[3], 0, channels - 1, "the channel");
      const std::string_view text = rest(line, 4);
      mod_ ? mod_->cell(p, r, c, text) : mtm_->cell(p, r, c, text);
    } else if (what == "comment") {
      if (!mtm_) throw std::invalid_argument("comment is for MTM");
      if (comment_.size() == kMaxCommentLines)
        throw std::out_of_range("an MTM comment holds at most " + std::to_string(kMaxCommentLines) +
                                " lines");
      comment_.emplace_back(rest(line, 1));
      mtm_->comment(comment_);
    } else if (what == "poke") {
      if (w.size() != 3) throw std::invalid_argument("poke OFFSET VALUE");
      const long offset = number(w[1]);
      if (offset < 0)
        throw std::out_of_range("the offset must be 0 or more, not " + std::string(w[1]));
      // Where the file ends is known only once it is built: bytes() checks the offset then.
      pokes_.push_back(
          {lineNumber, std::size_t(offset), uint8_t(numberIn(w[2], 0, 255, "the value"))});
    } else {
      throw std::invalid_argument("unknown directive");
    }
  }

  // The finished file, the pokes applied in the order given. Throws naming the line of a
  // poke outside the file.
  std::vector<uint8_t> bytes() const {
    if (!mod_ && !mtm_) throw std::invalid_argument("no mod or mtm directive");
    std::vector<uint8_t> out = mod_ ? mod_->bytes() : mtm_->bytes();
    for (const Poke& poke : pokes_) {
      if (poke.offset >= out.size()) {
        throw std::invalid_argument("line " + std::to_string(poke.line) + ": poke offset " +
                                    std::to_string(poke.offset) + " is past the module's end (" +
                                    std::to_string(out.size()) + " bytes)");
      }
      out[poke.offset] = poke.value;
    }
    return out;
  }

 private:
  void start(const std::vector<std::string_view>& w) {
    if (mod_ || mtm_) throw std::invalid_argument("a second mod or mtm directive");
    if (w[0] == "mtm") {
      mtm_.emplace(w.size() > 1 ? numberIn(w[1], 1, kMaxChannels, "the channel count") : 32);
      return;
    }
    if (w.size() < 2) throw std::invalid_argument("mod SIGNATURE [CHANNELS]");
    const std::string_view signature = w[1] == "none" ? ModBuilder::kNoSignature : w[1];
    mod_.emplace(signature,
                 w.size() > 2 ? numberIn(w[2], 1, kMaxChannels, "the channel count") : 4);
  }

  void sample(std::string_view line, const std::vector<std::string_view>& w) {
    if (w.size() < 3) throw std::invalid_argument("sample N KIND [volume=V] [note=..]");
    // The builders check the number against their layout's slots.
    const int n = numberIn(w[1], 1, 255, "the sample number");
    int volume = 64, note = 24;
    std::string name;
    for (std::size_t i = 3; i < w.size(); ++i) {
      if (w[i].starts_with("volume=")) {
        volume = numberIn(w[i].substr(7), 0, 64, "the volume");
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

  struct Poke {
    int line;
    std::size_t offset;
    uint8_t value;
  };

  std::optional<ModBuilder> mod_;
  std::optional<MtmBuilder> mtm_;
  std::vector<std::string> comment_;
  std::vector<Poke> pokes_;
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
      description.apply(line, lineNumber);
    } catch (const std::exception& e) {
      throw std::invalid_argument("line " + std::to_string(lineNumber) + ": " + e.what());
    }
    at = end + 1;
  }
  return description.bytes();
}

}  // namespace modwriter
