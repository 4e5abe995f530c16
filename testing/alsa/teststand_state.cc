/*
 * Gives a test its own directory of card state files and edits them from outside the mixer. Each
 * file holds one line per element: the name, a tab, then the values separated by spaces. Reads
 * first make sure the card has created its file, and single-element changes read the whole map,
 * alter it and write it all back.
 */
#include "testing/alsa/teststand_state.h"

#include <alsa/asoundlib.h>

#include <sstream>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/strings/string_split.h"

namespace alsa {

ScopedTeststand::ScopedTeststand() {
  CHECK(dir_.CreateUniqueTempDir());
  // Needs the directory to exist already. As env_ is declared after dir_, it is destroyed first,
  // so the variable is restored before the directory goes.
  env_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
      "TESTSTAND_DIR", dir_.GetPath().value());
}

ScopedTeststand::~ScopedTeststand() = default;

base::FilePath ScopedTeststand::StatePath(const std::string& card) const {
  return dir_.GetPath().Append(card + ".state");
}

void ScopedTeststand::OpenOnce(const std::string& card) const {
  if (base::PathExists(StatePath(card))) return;
  // The card writes its defaults when it is first opened.
  snd_ctl_t* ctl = nullptr;
  CHECK_EQ(0, snd_ctl_open(&ctl, card.c_str(), 0)) << card;
  snd_ctl_close(ctl);
}

ScopedTeststand::State ScopedTeststand::ReadState(
    const std::string& card) const {
  OpenOnce(card);
  State state;
  std::string text;
  if (!base::ReadFileToString(StatePath(card), &text)) return state;
  for (const std::string& line : base::SplitString(
           text, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    // The tab ends the name, as names contain spaces: "Master Playback Volume", tab, "-100 -100"
    // becomes that key with {-100, -100}. Lines without a tab are skipped.
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Values values;
    std::istringstream fields(line.substr(tab + 1));
    long v = 0;
    while (fields >> v) values.push_back(v);
    state[line.substr(0, tab)] = values;
  }
  return state;
}

std::optional<ScopedTeststand::Values> ScopedTeststand::GetValues(
    const std::string& card, const std::string& element) const {
  State state = ReadState(card);
  auto it = state.find(element);
  if (it == state.end()) return std::nullopt;
  return it->second;
}

void ScopedTeststand::WriteState(const std::string& card,
                                 const State& state) const {
  std::string text;
  for (const auto& [name, values] : state) {
    text += name + "\t";
    for (size_t i = 0; i < values.size(); ++i) {
      text += (i ? " " : "") + std::to_string(values[i]);
    }
    text += "\n";
  }
  // The text goes to "<card>.state.edit" in the same directory and then replaces the real file, so
  // a reader never meets a half-written state.
  base::FilePath temp = StatePath(card).AddExtension("edit");
  CHECK(base::WriteFile(temp, text));
  CHECK(base::ReplaceFile(temp, StatePath(card), nullptr));
}

void ScopedTeststand::SetValues(const std::string& card,
                                const std::string& element,
                                const Values& values) const {
  State state = ReadState(card);
  state[element] = values;
  WriteState(card, state);
}

void ScopedTeststand::RemoveElement(const std::string& card,
                                    const std::string& element) const {
  State state = ReadState(card);
  // Erasing an absent element changes nothing, but the file is still rewritten.
  state.erase(element);
  WriteState(card, state);
}

}  // namespace alsa

// libasound forgets its element list when a mixer fails to load (its load
// returns early when an element cannot be read); tests that load a broken
// card on purpose would otherwise fail on that leak.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook itself and ignores leaks whose stack contains the named
  // function.
  return "leak:snd_ctl_elem_list_alloc_space\n";
}
