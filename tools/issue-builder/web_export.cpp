#include "tools/issue-builder/web_export.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "host/common/output_file.h"
#include "tools/issue-builder/issue.h"

namespace tarv::issue {

namespace fs = std::filesystem;

namespace {
// The web edition's files made from the others, which the site has its own of: the
// single-file page (the web build's holds Issue #4), and the service worker, which names the
// files it keeps.
constexpr const char* kSinglePage = "tarvendel.html";
constexpr const char* kWorker = "sw.js";
constexpr const char* kWorkerScript = "service-worker.js";
constexpr const char* kPage = "index.html";
constexpr const char* kPageScript = "tarvendel-page.js";
constexpr const char* kManifest = "manifest.webmanifest";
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

std::string base64(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const uint32_t v = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                       (left > 2 ? bytes[i + 2] : 0);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += left > 1 ? kDigits[v >> 6 & 63] : '=';
    out += left > 2 ? kDigits[v & 63] : '=';
  }
  return out;
}

std::string endingOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

// The whole page in one file that opens from disk, as the web build makes tarvendel.html
// (project/finish_site.mjs): the page's script in it, and every file it fetches as a
// data: URL through window.tarvendelUrl, the issue file among them.
std::string singlePage(std::string page, const std::string& pageScript,
                       const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
  std::string table = "<script>(() => {\n  const files = {";
  bool first = true;
  for (const auto& [name, bytes] : files) {
    const std::string ending = endingOf(name);
    const char* type = ending == ".js"     ? "text/javascript"
                       : ending == ".wasm" ? "application/wasm"
                                           : "application/octet-stream";
    table += std::string(first ? "" : ",") + "\"" + name + "\":{\"type\":\"" + type +
             "\",\"data\":\"" + base64(bytes) + "\"}";
    first = false;
  }
  table +=
      "};\n  window.tarvendelUrl = (name) => {\n    const file = files[name];\n    return file ? "
      "'data:' + file.type + ';base64,' + file.data : name;\n  };\n})();</script>\n";
  // No preloads of files that are not there.
  for (std::size_t at; (at = page.find("<link rel=\"preload\"")) != std::string::npos;) {
    page.erase(at, page.find('\n', at) + 1 - at);
  }
  const std::size_t head = page.find("<script>");
  const std::string tag = "<script src=\"tarvendel-page.js\"></script>";
  const std::size_t script = page.find(tag);
  if (head == std::string::npos || script == std::string::npos) {
    throw std::runtime_error("the web edition's index.html is not laid out as expected");
  }
  // The HTML parser would end the element at "</script" and read "<!--" as a comment.
  if (pageScript.find("</script") != std::string::npos ||
      pageScript.find("<!--") != std::string::npos) {
    throw std::runtime_error("tarvendel-page.js cannot go into a <script> element");
  }
  page.replace(script, tag.size(), "<script>" + pageScript + "</script>");
  page.insert(head, table);
  return page;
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

namespace {
// A JSON string's contents: quotes, backslashes and control characters escaped, the rest
// (UTF-8 included) as it is.
std::string escapeJson(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 15];
      out += kHex[c & 15];
    } else {
      out += c;
    }
  }
  return out;
}
}  // namespace

std::map<std::string, std::vector<uint8_t>> ownSiteFiles(
    const std::string& title, const std::vector<std::pair<int, std::vector<uint8_t>>>& icons) {
  const std::string name = escapeJson(title.empty() ? "Tarvendel" : title);
  std::string manifest = "{\n  \"name\": \"" + name + "\",\n  \"short_name\": \"" + name +
                         "\",\n  \"description\": \"" + name +
                         ", a disk magazine on a PC of its own in the browser\",\n"
                         "  \"start_url\": \"./\",\n  \"scope\": \"./\",\n"
                         "  \"display\": \"standalone\",\n  \"background_color\": \"#000000\",\n"
                         "  \"theme_color\": \"#000000\",\n  \"icons\": [\n";
  std::map<std::string, std::vector<uint8_t>> files;
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const std::string size = std::to_string(icons[i].first);
    const std::string file = "icon-" + size + ".png";
    manifest += "    { \"src\": \"" + file + "\", \"sizes\": \"" + size + "x" + size +
                "\", \"type\": \"image/png\" }" + (i + 1 < icons.size() ? ",\n" : "\n");
    files[file] = icons[i].second;
  }
  manifest += "  ]\n}\n";
  files[kManifest] = bytesOf(manifest);
  return files;
}

void writeWebSite(const fs::path& edition, const std::vector<uint8_t>& issueFile,
                  const std::string& title, const fs::path& out,
                  const std::map<std::string, std::vector<uint8_t>>& own) {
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
  std::string workerScript, page, pageScript;
  std::vector<std::string> listed;  // what the worker keeps
  // What the one-file page holds: what the page fetches, not what only a served one needs.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inPage;
  for (const std::string& name : names) {
    std::vector<uint8_t> bytes =
        name == kSiteIssueFile
            ? issueFile
            : readInputFile(edition / name, (edition / name).string(), kLargestSiteFile);
    if (name == kPage) bytes = bytesOf(issuePage(textOf(bytes), title, edition / name));
    if (const auto mine = own.find(name); mine != own.end()) bytes = mine->second;
    write(out / name, bytes);
    if (name == kPage) page = textOf(bytes);
    if (name == kPageScript) pageScript = textOf(bytes);
    const bool servedOnly = name == kPage || name == kPageScript || name == kWorkerScript ||
                            name == kManifest || name.rfind("icon-", 0) == 0;
    if (!servedOnly) inPage.emplace_back(name, bytes);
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
  write(out / kSinglePage, bytesOf(singlePage(page, pageScript, inPage)));
}

}  // namespace tarv::issue
