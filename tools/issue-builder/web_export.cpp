#include "tools/issue-builder/web_export.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "host/common/output_file.h"
#include "tools/issue-builder/issue.h"

namespace tarv::issue {

namespace fs = std::filesystem;

namespace {
// The web edition's files that belong to Issue #4 alone or are made from the others: the
// single-file page holds Issue #4, and the service worker names the files it keeps.
constexpr const char* kSinglePage = "tarvendel.html";
constexpr const char* kWorker = "sw.js";
constexpr const char* kWorkerScript = "service-worker.js";
constexpr const char* kPage = "index.html";
// The largest file of the web edition (the whole program's wasm is some 2.5 MB).
constexpr std::size_t kLargestSiteFile = std::size_t(64) << 20;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
std::string textOf(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

void write(const fs::path& file, const std::vector<uint8_t>& bytes) {
  const std::string problem = host::writeWholeFile(file.string(), std::as_bytes(std::span(bytes)));
  if (!problem.empty()) throw std::runtime_error(problem);
}

// Text for HTML, its markup characters as references.
std::string escapeHtml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The page: the issue's title in place of the edition's, and the issue it opens by default
// (own-issue.js reads the meta element).
std::string issuePage(std::string page, const std::string& title, const fs::path& from) {
  const std::size_t open = page.find("<title>");
  const std::size_t close = page.find("</title>", open);
  if (open == std::string::npos || close == std::string::npos) {
    throw std::runtime_error(from.string() + ": has no <title> to give the issue's");
  }
  const std::string head = "<title>" + escapeHtml(title.empty() ? "Tarvendel" : title) +
                           "</title>\n<meta name=\"tarvendel-issue\" content=\"" + kSiteIssueFile +
                           "\">";
  return page.replace(open, close + 8 - open, head);
}

// 64-bit FNV-1a: names the service worker's cache after the files it keeps, so that a site
// written again with other files is a new cache.
struct Fnv {
  uint64_t hash = 0xcbf29ce484222325u;
  void add(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
  }
};
}  // namespace

std::vector<fs::path> webEditionPlaces() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path bin = executable.parent_path();
  return {(bin / "../web").lexically_normal(), (bin / "../share/tarvendel/web").lexically_normal()};
}

void writeWebSite(const fs::path& edition, const std::vector<uint8_t>& issueFile,
                  const std::string& title, const fs::path& out) {
  std::error_code error;
  if (fs::exists(out, error) && fs::equivalent(out, edition, error)) {
    throw std::runtime_error(out.string() + ": is the web edition itself; write to another folder");
  }
  fs::create_directories(out, error);
  if (error) throw std::runtime_error(out.string() + ": cannot be made: " + error.message());
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(edition, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != kSinglePage && name != kWorker) names.push_back(name);
  }
  if (error) throw std::runtime_error(edition.string() + ": cannot be read: " + error.message());
  if (std::find(names.begin(), names.end(), kPage) == names.end() ||
      std::find(names.begin(), names.end(), kWorkerScript) == names.end()) {
    throw std::runtime_error(edition.string() + ": is no web edition (no " + kPage + " and " +
                             kWorkerScript + ")");
  }
  names.push_back(kSiteIssueFile);
  std::sort(names.begin(), names.end());
  Fnv hash;
  std::string workerScript;
  std::vector<std::string> listed;  // what the worker keeps
  for (const std::string& name : names) {
    std::vector<uint8_t> bytes =
        name == kSiteIssueFile
            ? issueFile
            : readInputFile(edition / name, (edition / name).string(), kLargestSiteFile);
    if (name == kPage) bytes = bytesOf(issuePage(textOf(bytes), title, edition / name));
    write(out / name, bytes);
    if (name == kWorkerScript) {
      workerScript = textOf(bytes);
      continue;  // the worker's own script, which sw.js holds
    }
    listed.push_back(name);
    hash.add(bytesOf(name + '\0'));
    hash.add(bytes);
  }
  // The worker as the web build writes it (project/finish_site.mjs): the site's files and a
  // cache named by their hash, then its script.
  std::string site = "self.tarvendelSite = {\"cache\":\"tarvendel-";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) site += kHex[(hash.hash >> shift) & 15];
  site += "\",\"files\":[";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    site += (i ? ",\"" : "\"") + listed[i] + "\"";
  }
  site += "]};\n";
  write(out / kWorker, bytesOf(site + workerScript));
}

}  // namespace tarv::issue
