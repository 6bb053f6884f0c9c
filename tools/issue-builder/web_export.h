// tarvendel-issue web DIR OUT: a static site of one issue, as the web edition serves Issue
// #4: the web edition's files, the issue file (issue.tvi), and the page, titled with the
// issue's title, opening that issue by default (its address may still name another,
// ?issue=FILE), and tarvendel.html, the whole page in one file that opens from disk with the
// issue in it. Any web server serves the folder as it is (scripts/serve OUT).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarv::issue {

// The name the site gives the issue file.
inline constexpr const char* kSiteIssueFile = "issue.tvi";

// Where a web edition is looked for, in order: beside the executable as the build lays it
// out (bin/../web), then as an installation does (bin/../share/tarvendel/web).
std::vector<std::filesystem::path> webEditionPlaces();

// The site's own files in place of the edition's: an installed page's manifest named by the
// issue's title, with icons `icons` (file name, bytes) of the sizes their names give.
std::map<std::string, std::vector<uint8_t>> ownSiteFiles(
    const std::string& title, const std::vector<std::pair<int, std::vector<uint8_t>>>& icons);

// Writes the site into `out` (made where missing) from the web edition in `edition`, with
// `own` in place of the edition's files of the same names; throws std::runtime_error naming
// the file at fault.
void writeWebSite(const std::filesystem::path& edition, const std::vector<uint8_t>& issueFile,
                  const std::string& title, const std::filesystem::path& out,
                  const std::map<std::string, std::vector<uint8_t>>& own = {});

}  // namespace tarv::issue
