// Reading the configuration block of the test ALSA plugins. These helpers
// run inside libasound's plugin loader, so they report problems through
// SNDERR and return negative error codes, never exceptions.

#ifndef TESTING_ALSA_PLUGIN_CONFIG_H_
#define TESTING_ALSA_PLUGIN_CONFIG_H_

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

namespace teststand {

// A string, or an integer written as a number or a quoted number.
int ReadString(snd_config_t* node, std::string* out);
int ReadLong(snd_config_t* node, long* out);
int ReadBool(snd_config_t* node, bool* out);
// One value or a list ("[ a b c ]" or "{ 0 a 1 b }") of values.
int ReadLongList(snd_config_t* node, std::vector<long>* out);
int ReadStringList(snd_config_t* node, std::vector<std::string>* out);

// The node's own name ("type", "state" ...).
std::string IdOf(snd_config_t* node);

}  // namespace teststand

#endif  // TESTING_ALSA_PLUGIN_CONFIG_H_
