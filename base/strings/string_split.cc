#include "base/strings/string_split.h"

#include "base/strings/string_util.h"

namespace base {
namespace {

// Trims |piece| when asked and keeps it unless it is empty and unwanted.
template <typename Out>
void AppendPiece(std::string_view piece, WhitespaceHandling whitespace,
                 SplitResult result_type, std::vector<Out>* result) {
  if (whitespace == TRIM_WHITESPACE)
    piece = TrimWhitespaceASCII(piece, TRIM_ALL);
  if (result_type == SPLIT_WANT_ALL || !piece.empty())
    result->emplace_back(piece);
}

template <typename Out>
std::vector<Out> SplitAtAnyOf(std::string_view input,
                              std::string_view separators,
                              WhitespaceHandling whitespace,
                              SplitResult result_type) {
  std::vector<Out> result;
  if (input.empty()) return result;
  size_t start = 0;
  while (start != std::string_view::npos) {
    size_t end = input.find_first_of(separators, start);
    std::string_view piece;
    if (end == std::string_view::npos) {
      piece = input.substr(start);
      start = std::string_view::npos;
    } else {
      piece = input.substr(start, end - start);
      start = end + 1;
    }
    AppendPiece(piece, whitespace, result_type, &result);
  }
  return result;
}

template <typename Out>
std::vector<Out> SplitAtSubstr(std::string_view input,
                               std::string_view delimiter,
                               WhitespaceHandling whitespace,
                               SplitResult result_type) {
  std::vector<Out> result;
  size_t begin = 0;
  while (true) {
    size_t end = delimiter.empty() ? std::string_view::npos
                                   : input.find(delimiter, begin);
    std::string_view piece = end == std::string_view::npos
                                 ? input.substr(begin)
                                 : input.substr(begin, end - begin);
    AppendPiece(piece, whitespace, result_type, &result);
    if (end == std::string_view::npos) break;
    begin = end + delimiter.size();
  }
  return result;
}

bool SplitIntoKeyValue(std::string_view pair, char delimiter,
                       StringPairs* pairs) {
  pairs->emplace_back();
  size_t end_key = pair.find(delimiter);
  if (end_key == std::string_view::npos) return false;
  pairs->back().first = std::string(pair.substr(0, end_key));
  std::string_view remains = pair.substr(end_key);
  size_t begin_value = remains.find_first_not_of(delimiter);
  if (begin_value == std::string_view::npos) return false;
  pairs->back().second = std::string(remains.substr(begin_value));
  return true;
}

}  // namespace

std::vector<std::string> SplitString(std::string_view input,
                                     std::string_view separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type) {
  return SplitAtAnyOf<std::string>(input, separators, whitespace, result_type);
}

std::vector<std::string_view> SplitStringPiece(std::string_view input,
                                               std::string_view separators,
                                               WhitespaceHandling whitespace,
                                               SplitResult result_type) {
  return SplitAtAnyOf<std::string_view>(input, separators, whitespace,
                                        result_type);
}

std::vector<std::string> SplitStringUsingSubstr(std::string_view input,
                                                std::string_view delimiter,
                                                WhitespaceHandling whitespace,
                                                SplitResult result_type) {
  return SplitAtSubstr<std::string>(input, delimiter, whitespace, result_type);
}

std::vector<std::string_view> SplitStringPieceUsingSubstr(
    std::string_view input, std::string_view delimiter,
    WhitespaceHandling whitespace, SplitResult result_type) {
  return SplitAtSubstr<std::string_view>(input, delimiter, whitespace,
                                         result_type);
}

bool SplitStringIntoKeyValuePairs(std::string_view input,
                                  char key_value_delimiter,
                                  char key_value_pair_delimiter,
                                  StringPairs* key_value_pairs) {
  return SplitStringIntoKeyValuePairsUsingSubstr(
      input, key_value_delimiter,
      std::string_view(&key_value_pair_delimiter, 1), key_value_pairs);
}

bool SplitStringIntoKeyValuePairsUsingSubstr(
    std::string_view input, char key_value_delimiter,
    std::string_view key_value_pair_delimiter, StringPairs* key_value_pairs) {
  key_value_pairs->clear();
  std::vector<std::string_view> pairs = SplitStringPieceUsingSubstr(
      input, key_value_pair_delimiter, TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY);
  key_value_pairs->reserve(pairs.size());
  bool success = true;
  for (std::string_view pair : pairs) {
    if (!SplitIntoKeyValue(pair, key_value_delimiter, key_value_pairs))
      success = false;
  }
  return success;
}

}  // namespace base
