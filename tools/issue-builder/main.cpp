// tarvendel-issue: builds an issue's assets from its editable sources, shows its texts and
// tables, and turns files into LzwStreams and back.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "host/common/command_line.h"
#include "host/common/output_file.h"
#include "resources/lzw.h"
#include "tools/issue-builder/issue.h"
#include "tools/issue-builder/pictures.h"
#include "tools/issue-builder/starter.h"
#include "tools/issue-builder/web_export.h"
#include "tools/lzw/lzw_writer.h"

namespace fs = std::filesystem;
using namespace tarv;
using namespace tarv::issue;

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  return readInputFile(path, path, kLargestInput);
}

// Written into a file of its own beside the target and renamed into place (OutputFile), so
// that a failed run leaves the old output or none, never a part that a build would take for
// current, and nothing but a regular file is replaced.
void writeFile(const std::string& path, std::span<const uint8_t> bytes) {
  const std::string problem = host::writeWholeFile(path, std::as_bytes(bytes));
  if (!problem.empty()) throw std::runtime_error(problem);
}

// An output that is one of the run's inputs would be lost: it is refused before the work.
void refuseInput(const std::string& out, const std::string& in) {
  if (host::sameFile(out, in)) throw std::runtime_error(out + ": is the input " + in);
}

void refuseSource(const std::string& out, const std::string& dir) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir, error)) {
    if (entry.is_regular_file(error) && host::sameFile(out, entry.path().string())) {
      throw std::runtime_error(out + ": is one of the issue's sources, " +
                               fs::relative(entry.path(), dir, error).string());
    }
  }
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Where pictures were converted or drawn, the title and the main screen as the reader will
// show them, beside the issue file: OUT-title.png and OUT-main.png (OUT without its extension).
void writePreviews(const BuiltIssue& issue, const std::string& out) {
  if (issue.madePictures.empty()) return;
  fs::path base(out);
  base.replace_extension();
  writeFile(base.string() + "-title.png", titlePreviewPng(issue));
  writeFile(base.string() + "-main.png", mainPreviewPng(issue));
  std::cerr << "tarvendel-issue: made from pictures:";
  for (const std::string& file : issue.madePictures) std::cerr << " " << file;
  std::cerr << "; previews: " << base.string() << "-title.png, " << base.string() << "-main.png\n";
}

// A content directory gives the texts (and their tables); a built image gives everything.
BuiltIssue load(const std::string& path, bool& haveArt) {
  BuiltIssue issue;
  if (fs::is_directory(path)) {
    issue.texts = readIssueTexts(path);
    haveArt = false;
  } else {
    issue = parseIssueImage(readFile(path), path);
    haveArt = true;
  }
  return issue;
}

int build(const std::string& dir, const std::string& out) {
  refuseSource(out, dir);
  const BuiltIssue issue = buildIssue(dir);
  if (endsWith(out, ".cpp") || endsWith(out, ".cc")) {
    std::ostringstream source;
    writeAssetsSource(issue, source);
    const std::string text = source.str();
    writeFile(out, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  } else {
    writeFile(out, serializeIssue(issue));
    writePreviews(issue, out);
  }
  return 0;
}

// The site of an issue (web_export.h), from the web edition given or found beside the tool.
int web(const std::string& dir, const std::string& out, const std::string& given) {
  std::vector<fs::path> places = given.empty() ? webEditionPlaces() : std::vector<fs::path>{given};
  const auto found = std::find_if(places.begin(), places.end(), [](const fs::path& place) {
    std::error_code error;
    return fs::is_regular_file(place / "index.html", error);
  });
  if (found == places.end()) {
    std::string looked;
    for (const fs::path& place : places) looked += (looked.empty() ? "" : ", ") + place.string();
    throw std::runtime_error("found no web edition (in " + looked +
                             "): build it (TARV_WEB=ON) or name it with --edition");
  }
  refuseSource(out, dir);
  const BuiltIssue issue = buildIssue(dir);
  // The installed page's name and icons are the issue's own, as the edition's are issue 4's.
  writeWebSite(*found, serializeIssue(issue), issue.title, out,
               ownSiteFiles(issue.title,
                            {{192, titleIconPng(issue, 192)}, {512, titleIconPng(issue, 512)}}));
  return 0;
}

int makeNew(const std::string& dir) {
  writeStarterIssue(dir);
  std::cout << "A new issue in " << dir << ": edit its contents.txt and articles, then\n"
            << "  tarvendel-issue build " << dir << " my.issue\n"
            << "  tarvendel --issue " << dir << "\n";
  return 0;
}

int encode(const std::string& in, const std::string& out) {
  refuseInput(out, in);
  const std::vector<uint8_t> data = readFile(in);
  if (data.size() > kLzwLongestInput) {
    throw std::runtime_error(in + ": " + std::to_string(data.size()) +
                             " bytes, more than a stream holds (65535)");
  }
  const std::vector<uint8_t> stream = lzwEncode(data);
  if (!data.empty()) {
    auto work = std::make_unique<LzwWorkArea>();
    std::vector<uint8_t> back(data.size());
    const LzwOutcome outcome = lzwDecode(*work, stream, back);
    if (outcome.status != LzwStatus::complete || back != data) {
      throw std::logic_error("the stream does not decode back to " + in);
    }
  }
  writeFile(out, stream);
  return 0;
}

int decode(const std::string& in, const std::string& out) {
  refuseInput(out, in);
  writeFile(out, decodeStream(readFile(in), in));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Builds and inspects an issue of Tarvendel", "tarvendel-issue"};
  app.require_subcommand(1);
  std::string dir, out, in, source;

  CLI::App* buildCmd = app.add_subcommand(
      "build",
      "Check CONTENT_DIR and write its assets: a C++ source (OUT ending in .cpp) or an "
      "issue file, which tarvendel --issue reads (and dump and tables)");
  buildCmd->add_option("CONTENT_DIR", dir)->required()->check(CLI::ExistingDirectory);
  buildCmd->add_option("OUT", out)->required();

  std::string edition;
  CLI::App* webCmd = app.add_subcommand(
      "web",
      "Write a static site of CONTENT_DIR's issue into OUT: the web edition, the issue "
      "file, the page opening it (scripts/serve OUT serves it)");
  webCmd->add_option("CONTENT_DIR", dir)->required()->check(CLI::ExistingDirectory);
  webCmd->add_option("OUT", out)->required();
  webCmd->add_option("--edition", edition,
                     "The web edition's folder (default: the build's, build/web, or the "
                     "installed one beside this tool)");
  CLI::App* newCmd = app.add_subcommand(
      "new", "Write a small, complete issue to start from into DIR (new, or an empty folder)");
  newCmd->add_option("DIR", dir)->required();

  CLI::App* dumpCmd =
      app.add_subcommand("dump", "Write the menu pages and all articles as UTF-8 text");
  dumpCmd->add_option("CONTENT_DIR_OR_BUILT_ISSUE", source)->required()->check(CLI::ExistingPath);
  CLI::App* tablesCmd = app.add_subcommand("tables", "Write the derived tables");
  tablesCmd->add_option("CONTENT_DIR_OR_BUILT_ISSUE", source)->required()->check(CLI::ExistingPath);

  CLI::App* encodeCmd = app.add_subcommand("encode", "A file (up to 65535 bytes) to one LzwStream");
  encodeCmd->add_option("IN", in)->required()->check(CLI::ExistingFile);
  encodeCmd->add_option("OUT", out)->required();
  CLI::App* decodeCmd = app.add_subcommand("decode", "One LzwStream back to its bytes");
  decodeCmd->add_option("IN", in)->required()->check(CLI::ExistingFile);
  decodeCmd->add_option("OUT", out)->required();

  if (const auto status = host::parseCommandLine(app, argc, argv)) return *status;
  try {
    if (buildCmd->parsed()) return build(dir, out);
    if (webCmd->parsed()) return web(dir, out, edition);
    if (newCmd->parsed()) return makeNew(dir);
    if (encodeCmd->parsed()) return encode(in, out);
    if (decodeCmd->parsed()) return decode(in, out);
    bool haveArt = false;
    const BuiltIssue issue = load(source, haveArt);
    if (dumpCmd->parsed()) writeDump(issue.texts, std::cout);
    if (tablesCmd->parsed()) writeTables(issue, haveArt, std::cout);
    return 0;
  } catch (const ContentError& e) {
    // The place first, as a compiler gives it, so that an editor jumps to it.
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tarvendel-issue: " << e.what() << "\n";
    return 1;
  }
}
