/*
 * Turns exception texts into one-line sentences for the step's `error`. Database errors lose their
 * class prefix and are then matched against known cases, while other errors are just shortened.
 */
#include "dataprep/engine/error_wording.hpp"

#include <regex>

#include "common/utf8.hpp"

namespace vt::dataprep {

namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::string database_wording(const std::string& error) {
  // Error classes are one to four words ("Binder", "Invalid Input", "Out of Range").
  static const std::regex error_class(R"(^[A-Za-z]+(?: [A-Za-z]+){0,3} Error: )");
  // The prefix is removed before the line is cut, so `Binder Error: Referenced column "x" not
  // found` goes on as `Referenced column "x" not found`.
  const std::string line = first_line(std::regex_replace(error, error_class, "", std::regex_constants::format_first_only));
  static const std::regex missing_column(R"re(Referenced column "([^"]*)".*not found)re");
  std::smatch match;
  if (std::regex_search(line, match, missing_column)) {
    return "There is no column called \"" + match[1].str() + "\". Check the step before this one.";
  }
  // The class was stripped from `line`, so "Conversion Error" has to be looked for in the full
  // `error`.
  if (line.find("Could not convert") != std::string::npos || error.find("Conversion Error") != std::string::npos) {
    return "Some values could not be converted: " + line + ". Add a Cast step with 'put aside' to keep going.";
  }
  return line;
}

std::string generic_wording(const std::string& text, const std::string& kind) {
  std::string line = first_line(text.empty() ? kind : text);
  return utf8::first_bytes(line, 400);
}

}  // namespace vt::dataprep
