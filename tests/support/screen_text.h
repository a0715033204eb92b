#pragma once

#include <string>
#include <vector>

#include "console/model/screen_model.h"

namespace modemcheck::testing {

// Row `row` of the model without its trailing blanks.
inline std::string trimmedRow(const ScreenModel& model, int row) {
  std::string text = model.rowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Every row, trailing blanks removed; index 0 is row 1.
inline std::vector<std::string> screenRows(const ScreenModel& model) {
  std::vector<std::string> rows;
  for (int row = 1; row <= model.height(); ++row) rows.push_back(trimmedRow(model, row));
  return rows;
}

// The non-empty rows, top to bottom, joined with line feeds: easy to read in a failure.
inline std::string screenDump(const ScreenModel& model) {
  std::string dump;
  for (int row = 1; row <= model.height(); ++row) {
    dump += std::to_string(row) + "|" + trimmedRow(model, row) + "\n";
  }
  return dump;
}

// The first row that holds exactly `text` (after trimming), or 0.
inline int rowOf(const ScreenModel& model, const std::string& text) {
  for (int row = 1; row <= model.height(); ++row) {
    if (trimmedRow(model, row) == text) return row;
  }
  return 0;
}

}  // namespace modemcheck::testing
