// Splitting text at delimiters.

#ifndef BASE_STRINGS_STRING_SPLIT_H_
#define BASE_STRINGS_STRING_SPLIT_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

enum WhitespaceHandling { KEEP_WHITESPACE, TRIM_WHITESPACE };
enum SplitResult { SPLIT_WANT_ALL, SPLIT_WANT_NONEMPTY };

// Splits at any character of |separators|. Each piece is trimmed of ASCII
// white space when asked; empty pieces are dropped with SPLIT_WANT_NONEMPTY.
// An empty input gives no pieces.
std::vector<std::string> SplitString(std::string_view input,
                                     std::string_view separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type);
std::vector<std::string_view> SplitStringPiece(std::string_view input,
                                               std::string_view separators,
                                               WhitespaceHandling whitespace,
                                               SplitResult result_type);

// Splits at every occurrence of the whole |delimiter|. An empty input gives
// one empty piece with SPLIT_WANT_ALL.
std::vector<std::string> SplitStringUsingSubstr(std::string_view input,
                                                std::string_view delimiter,
                                                WhitespaceHandling whitespace,
                                                SplitResult result_type);
std::vector<std::string_view> SplitStringPieceUsingSubstr(
    std::string_view input, std::string_view delimiter,
    WhitespaceHandling whitespace, SplitResult result_type);

using StringPairs = std::vector<std::pair<std::string, std::string>>;

// Splits "k1=v1,k2=v2" style text. The pairs are trimmed and empty ones
// skipped. The key is the text before the first |key_value_delimiter|, the
// value what follows the run of delimiters after it. A pair without a
// delimiter, or with nothing after the run, makes the result false; it is
// still collected (as an empty pair, or with an empty value) and the rest is
// parsed.
bool SplitStringIntoKeyValuePairs(std::string_view input,
                                  char key_value_delimiter,
                                  char key_value_pair_delimiter,
                                  StringPairs* key_value_pairs);
bool SplitStringIntoKeyValuePairsUsingSubstr(
    std::string_view input, char key_value_delimiter,
    std::string_view key_value_pair_delimiter, StringPairs* key_value_pairs);

}  // namespace base

#endif  // BASE_STRINGS_STRING_SPLIT_H_
