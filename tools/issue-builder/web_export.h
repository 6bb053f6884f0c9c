// tarvendel-issue web DIR OUT: a static site of one issue, as the web edition serves Issue
// #4: the web edition's files, the issue file (issue.tvi), and the page, titled with the
// issue's title, opening that issue by default (its address may still name another,
// ?issue=FILE), and tarvendel.html, the whole page in one file that opens from disk with the
// issue in it. Any web server serves the folder as it is (scripts/serve OUT).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarv::issue {

// The name the site gives the issue file.
inline constexpr const char* kSiteIssueFile = "issue.tvi";

// Where a web edition is looked for, in order: beside the executable as the build lays it
// out (bin/../web), then as an installation does (bin/../share/tarvendel/web).
std::vector<std::filesystem::path> webEditionPlaces();

// Writes the site into `out` (made where missing) from the web edition in `edition`; throws
// std::runtime_error naming the file at fault.
void writeWebSite(const std::filesystem::path& edition, const std::vector<uint8_t>& issueFile,
                  const std::string& title, const std::filesystem::path& out);

}  // namespace tarv::issue
