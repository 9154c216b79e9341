#pragma once
// Keeping staged items: the items the user kept from a preview, written from the stage into a
// collection folder of the My folder exactly as they were previewed (a PDF's bytes, a markdown
// page for anything else), never over an existing file.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vt::track {

// One kept item's text, for the summary report.
struct CollectedText {
  std::string title;
  std::string url;
  std::string text;  // the first 6000 characters of the staged text
};

struct CollectOutcome {
  std::size_t saved = 0;
  std::size_t failed = 0;
  std::vector<CollectedText> texts;
};

// Writes the staged items of `urls` (each the first item of the preview stage `stage` with
// `ok` true and that address) into `dest`. A missing or expired stage fails every address; an
// address without a staged item, or whose file cannot be written, fails once. Each file takes
// the first free name of "<title> (n).<ext>" that fits a file name, claimed so that a
// concurrent writer never replaces it. A PDF is copied only from the stage folder; otherwise
// (or when the file is gone) the item is written as a markdown page of its text. The texts of
// every item found in the stage are answered, written or not.
CollectOutcome collect_items(const std::string& stage, const std::vector<std::string>& urls,
                             const std::filesystem::path& dest);

// The collection folder's name: every run of \ / : * ? " < > | as one space, spaces and dots
// stripped from both ends, cut to 60 characters; "Collected" when empty.
std::string collection_folder_name(std::string_view folder);

// The file name stem of a kept item's title: its safe name (80 characters) cut, at a character
// boundary, so that the stem with " (99999)" and `extension` fits 255 bytes.
std::string item_file_stem(std::string_view title, std::string_view extension);

}  // namespace vt::track
