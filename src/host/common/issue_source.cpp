#include "host/common/issue_source.h"

#include <filesystem>
#include <system_error>

#include "tools/issue-builder/issue.h"

namespace host {

namespace {
// An issue's assets take some 150 KB, its three tunes at most 4 MB each.
constexpr std::size_t kLargestIssueFile = std::size_t(16) << 20;
}  // namespace

IssueSource loadIssue(const std::string& path) {
  IssueSource source;
  std::error_code error;
  const bool folder = std::filesystem::is_directory(path, error);
  try {
    std::vector<uint8_t> bytes = folder ? tarv::issue::serializeIssue(tarv::issue::buildIssue(path))
                                        : tarv::issue::readInputFile(path, path, kLargestIssueFile);
    source.issue = tarv::IssueFile::load(std::move(bytes), path);
  } catch (const std::exception& e) {
    // The builder's refusals name the file within the folder as given, the loader's the file.
    source.error = e.what();
  }
  return source;
}

std::vector<pc::ServedFile> servedTunes(const tarv::IssueFile& issue) {
  std::vector<pc::ServedFile> files;
  for (const tarv::IssueFile::Tune& tune : issue.tunes()) {
    files.push_back({tune.fileName, std::make_shared<const std::vector<uint8_t>>(
                                        tune.bytes.begin(), tune.bytes.end())});
  }
  return files;
}

}  // namespace host
