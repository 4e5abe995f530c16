/*
 * Converts nodes of an ALSA configuration tree into strings, numbers, flags and lists. The
 * single-value readers log the node's name and return a negative code when no conversion fits. The
 * list readers hand one of them to ReadList, which applies it entry by entry and stops at the
 * first error.
 */
#include "testing/alsa/plugin_config.h"

#include <cerrno>
#include <cstdlib>

namespace teststand {

std::string IdOf(snd_config_t* node) {
  const char* id = nullptr;
  if (snd_config_get_id(node, &id) < 0 || !id) return std::string();
  return id;
}

int ReadString(snd_config_t* node, std::string* out) {
  const char* text = nullptr;
  if (snd_config_get_string(node, &text) >= 0 && text) {
    *out = text;
    return 0;
  }
  long value = 0;
  if (snd_config_get_integer(node, &value) >= 0) {
    *out = std::to_string(value);
    return 0;
  }
  SNDERR("%s: a string is expected", IdOf(node).c_str());
  return -EINVAL;
}

int ReadLong(snd_config_t* node, long* out) {
  if (snd_config_get_integer(node, out) >= 0) return 0;
  const char* text = nullptr;
  // Empty text is refused here because strtol would stop at its terminator and yield 0.
  if (snd_config_get_string(node, &text) >= 0 && text && *text) {
    char* end = nullptr;
    errno = 0;
    // Base 0 follows the prefix: "0x10" gives 16 and "010" gives 8. "12ms" fails on the trailing
    // text, an out-of-range number on errno.
    long value = std::strtol(text, &end, 0);
    if (errno == 0 && end && *end == '\0') {
      *out = value;
      return 0;
    }
  }
  SNDERR("%s: an integer is expected", IdOf(node).c_str());
  return -EINVAL;
}

int ReadBool(snd_config_t* node, bool* out) {
  int value = snd_config_get_bool(node);
  if (value < 0) {
    SNDERR("%s: true or false is expected", IdOf(node).c_str());
    return value;
  }
  *out = value != 0;
  return 0;
}

namespace {

// One value, or each value of a compound, read with |read_one|.
template <typename T>
int ReadList(snd_config_t* node, std::vector<T>* out,
             int (*read_one)(snd_config_t*, T*)) {
  out->clear();
  if (snd_config_get_type(node) != SND_CONFIG_TYPE_COMPOUND) {
    out->emplace_back();
    return read_one(node, &out->back());
  }
  snd_config_iterator_t i, next;
  // An empty compound succeeds with an empty list; after an error the list still holds the failed
  // entry.
  snd_config_for_each(i, next, node) {
    out->emplace_back();
    int err = read_one(snd_config_iterator_entry(i), &out->back());
    if (err < 0) return err;
  }
  return 0;
}

}  // namespace

int ReadLongList(snd_config_t* node, std::vector<long>* out) {
  return ReadList(node, out, &ReadLong);
}

int ReadStringList(snd_config_t* node, std::vector<std::string>* out) {
  return ReadList(node, out, &ReadString);
}

}  // namespace teststand
