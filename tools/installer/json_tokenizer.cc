/*
 * Scans the text once, left to right, choosing the kind of token by its first character.
 * Everything needed between steps is in JsonTokenizer: the read position, the next free slot and
 * the index of the innermost open container. The string and primitive helpers put the position
 * back to the start of their token when they fail. A caller can count first without an array, then
 * fill one of that size using a fresh state.
 */
#include "tools/installer/json_tokenizer.h"

namespace installer {
namespace {

// Hands out the next slot, or null when the array is full. The slot is reset because a start that
// is set with an end of -1 is what marks a container as open.
JsonToken* TakeToken(JsonTokenizer* state, JsonToken* tokens,
                     unsigned int capacity) {
  if (state->next_token >= capacity) return nullptr;
  JsonToken* token = &tokens[state->next_token++];
  *token = JsonToken();
  return token;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

// Leaves the position on the delimiter, not past it. Running into the end of the text also ends
// the value.
int ParsePrimitive(JsonTokenizer* state, const char* text, size_t length,
                   JsonToken* tokens, unsigned int capacity) {
  uint32_t start = state->position;
  for (; state->position < length && text[state->position] != '\0';
       ++state->position) {
    char c = text[state->position];
    if (c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == ',' ||
        c == ':' || c == ']' || c == '}') {
      break;
    }
    // Rejects bytes from 0x80 up whether char is signed (below 32) or unsigned (above 126).
    if (c < 32 || c > 126) {
      state->position = start;
      return kJsonInvalid;
    }
  }
  if (tokens) {
    JsonToken* token = TakeToken(state, tokens, capacity);
    if (!token) {
      state->position = start;
      return kJsonNoMemory;
    }
    token->type = kJsonPrimitive;
    token->start = static_cast<int32_t>(start);
    token->end = static_cast<int32_t>(state->position);
  }
  return 0;
}

// Leaves the position on the closing quote. Escapes are checked but not decoded, so the token
// covers the raw text.
int ParseString(JsonTokenizer* state, const char* text, size_t length,
                JsonToken* tokens, unsigned int capacity) {
  uint32_t start = state->position;
  ++state->position;
  for (; state->position < length && text[state->position] != '\0';
       ++state->position) {
    char c = text[state->position];
    if (c == '"') {
      if (tokens) {
        JsonToken* token = TakeToken(state, tokens, capacity);
        if (!token) {
          state->position = start;
          return kJsonNoMemory;
        }
        token->type = kJsonString;
        token->start = static_cast<int32_t>(start + 1);
        token->end = static_cast<int32_t>(state->position);
      }
      return 0;
    }
    if (c != '\\') continue;
    if (state->position + 1 >= length) break;
    ++state->position;
    switch (text[state->position]) {
      case '"':
      case '/':
      case '\\':
      case 'b':
      case 'f':
      case 'r':
      case 'n':
      case 't':
        break;
      case 'u':
        for (int i = 0; i < 4 && state->position + 1 < length &&
                        text[state->position + 1] != '\0';
             ++i) {
          if (!IsHexDigit(text[state->position + 1])) {
            state->position = start;
            return kJsonInvalid;
          }
          ++state->position;
        }
        break;
      default:
        state->position = start;
        return kJsonInvalid;
    }
  }
  state->position = start;
  return kJsonIncomplete;
}

}  // namespace

int JsonTokenize(JsonTokenizer* state, const char* text, size_t length,
                 JsonToken* tokens, unsigned int capacity) {
  // Counting goes on from the tokens already stored, so the result is a total for the state, not
  // for this call.
  int count = static_cast<int>(state->next_token);
  for (; state->position < length && text[state->position] != '\0';
       ++state->position) {
    char c = text[state->position];
    switch (c) {
      case '\t':
      case '\r':
      case '\n':
      case ' ':
      case ':':
      case ',':
        break;
      case '{':
      case '[': {
        ++count;
        if (!tokens) break;
        JsonToken* token = TakeToken(state, tokens, capacity);
        if (!token) return kJsonNoMemory;
        // Must come before open_container changes, so that the new container counts as a child of
        // its parent and not of itself.
        if (state->open_container != -1) ++tokens[state->open_container].size;
        token->type = c == '{' ? kJsonObject : kJsonArray;
        token->start = static_cast<int32_t>(state->position);
        state->open_container = static_cast<int32_t>(state->next_token - 1);
        break;
      }
      case '}':
      case ']': {
        if (!tokens) break;
        int32_t type = c == '}' ? kJsonObject : kJsonArray;
        int32_t i = static_cast<int32_t>(state->next_token) - 1;
        // The newest token still open is the innermost container, the only one this bracket may
        // close.
        for (; i >= 0; --i) {
          JsonToken& token = tokens[i];
          if (token.start != -1 && token.end == -1) {
            if (token.type != type) return kJsonInvalid;
            token.end = static_cast<int32_t>(state->position + 1);
            state->open_container = -1;
            break;
          }
        }
        if (i < 0) return kJsonInvalid;
        // The container just closed has its end set and is passed over, so this finds its parent.
        // In {"k": [1]} closing the array makes token 0 current again; at the top level
        // open_container stays -1.
        for (; i >= 0; --i) {
          if (tokens[i].start != -1 && tokens[i].end == -1) {
            state->open_container = i;
            break;
          }
        }
        break;
      }
      case '"': {
        int result = ParseString(state, text, length, tokens, capacity);
        if (result < 0) return result;
        ++count;
        if (tokens && state->open_container != -1)
          ++tokens[state->open_container].size;
        break;
      }
      default: {
        int result = ParsePrimitive(state, text, length, tokens, capacity);
        if (result < 0) return result;
        ++count;
        if (tokens && state->open_container != -1)
          ++tokens[state->open_container].size;
        // Resume at the delimiter, which the loop handles next.
        --state->position;
        break;
      }
    }
  }
  if (tokens) {
    for (int32_t i = static_cast<int32_t>(state->next_token) - 1; i >= 0; --i) {
      if (tokens[i].start != -1 && tokens[i].end == -1) return kJsonIncomplete;
    }
  }
  return count;
}

}  // namespace installer
