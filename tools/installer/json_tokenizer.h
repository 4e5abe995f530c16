// A lenient JSON tokenizer producing a flat array of tokens (no tree).
// Any run of unquoted printable characters is a value; ":" and "," only
// separate.

#ifndef TOOLS_INSTALLER_JSON_TOKENIZER_H_
#define TOOLS_INSTALLER_JSON_TOKENIZER_H_

#include <cstddef>
#include <cstdint>

namespace installer {

enum JsonTokenType : int32_t {
  kJsonPrimitive = 0,
  kJsonObject = 1,
  kJsonArray = 2,
  kJsonString = 3,
};

struct JsonToken {
  int32_t type = kJsonPrimitive;
  // Offsets into the text; -1 while unset. A string excludes its quotes.
  int32_t start = -1;
  int32_t end = -1;
  // Direct children; an object's keys and values both count.
  int32_t size = 0;
};

struct JsonTokenizer {
  uint32_t position = 0;
  uint32_t next_token = 0;
  int32_t open_container = -1;
};

inline constexpr int kJsonNoMemory = -1;
inline constexpr int kJsonInvalid = -2;
inline constexpr int kJsonIncomplete = -3;

// Returns the number of tokens found, or one of the negative codes above.
// Without a token array it only counts (closing brackets are not matched).
int JsonTokenize(JsonTokenizer* state, const char* text, size_t length,
                 JsonToken* tokens, unsigned int capacity);

}  // namespace installer

#endif  // TOOLS_INSTALLER_JSON_TOKENIZER_H_
