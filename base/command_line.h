// The process's command line: program, switches and arguments.
//
// Parsing rules: an argument starting with "--" or "-" (and longer than the
// prefix) is a switch; its name is the text after the prefix up to the first
// "=", its value the text after that "=" (empty without one). Names keep
// their case. A later switch of the same name overrides the earlier value. A
// lone "--" ends switch parsing: everything after it is an argument. A lone
// "-" is an argument. Each argument is trimmed of ASCII white space.

#ifndef BASE_COMMAND_LINE_H_
#define BASE_COMMAND_LINE_H_

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"

namespace base {

class CommandLine {
 public:
  using StringType = std::string;
  using CharType = char;
  using StringVector = std::vector<StringType>;
  using SwitchMap = std::map<std::string, StringType, std::less<>>;

  enum NoProgram { NO_PROGRAM };
  explicit CommandLine(NoProgram no_program);
  explicit CommandLine(const FilePath& program);
  CommandLine(int argc, const CharType* const* argv);
  explicit CommandLine(const StringVector& argv);
  CommandLine(const CommandLine& other) = default;
  CommandLine& operator=(const CommandLine& other) = default;
  ~CommandLine() = default;

  // Sets up the process command line once. Returns false (changing nothing)
  // when it already exists.
  static bool Init(int argc, const char* const* argv);
  // Destroys the process command line so that Init may run again.
  static void Reset();
  // The process command line; Init must have run.
  static CommandLine* ForCurrentProcess();
  static bool InitializedForCurrentProcess();
  // The process command line, or an empty one (no program, no switches)
  // when it was never set up, as in a library whose host has none: absent
  // switches then read as absent.
  static const CommandLine& ForCurrentProcessOrEmpty();

  // Replaces everything with the parse of |argv| (program first).
  void InitFromArgv(int argc, const CharType* const* argv);
  void InitFromArgv(const StringVector& argv);

  // The program, the switches and the arguments, in that order.
  const StringVector& argv() const { return argv_; }
  // Quoted where needed so that a shell reads the same words back.
  StringType GetCommandLineString() const;

  FilePath GetProgram() const;
  void SetProgram(const FilePath& program);

  bool HasSwitch(std::string_view switch_string) const;
  // "" when absent or given without a value, and when the value is not
  // ASCII.
  std::string GetSwitchValueASCII(std::string_view switch_string) const;
  FilePath GetSwitchValuePath(std::string_view switch_string) const;
  StringType GetSwitchValueNative(std::string_view switch_string) const;
  const SwitchMap& GetSwitches() const { return switches_; }

  // |switch_string| may carry a prefix ("--a" and "a" are the same switch).
  void AppendSwitch(std::string_view switch_string);
  void AppendSwitchPath(std::string_view switch_string, const FilePath& path);
  void AppendSwitchNative(std::string_view switch_string,
                          std::string_view value);
  void AppendSwitchASCII(std::string_view switch_string,
                         std::string_view value);
  void RemoveSwitch(std::string_view switch_string);
  void CopySwitchesFrom(const CommandLine& source,
                        const std::vector<std::string>& switches);

  // The arguments after the switches, without the first "--" terminator.
  StringVector GetArgs() const;
  void AppendArg(std::string_view value);
  void AppendArgPath(const FilePath& value);
  void AppendArgNative(std::string_view value);

  // For programs that refuse what they do not know: the first switch (as
  // written, "--name=value") whose name is not in |known_switches|, else,
  // unless |allow_args|, the first argument; nullopt when there is none.
  std::optional<StringType> FindUnexpected(
      std::span<const std::string_view> known_switches,
      bool allow_args) const;

 private:
  void AppendSwitchesAndArguments(const StringVector& argv);

  StringVector argv_;
  SwitchMap switches_;
  // Index in argv_ of the first argument (after the program and switches).
  size_t begin_args_;
};

}  // namespace base

#endif  // BASE_COMMAND_LINE_H_
