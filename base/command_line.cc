/*
 * Keeps a command line in two forms: argv_, ordered as program, switches, arguments with
 * begin_args_ marking where arguments start, and switches_, which maps names without prefix to
 * their latest value. Parsing feeds each word to AppendSwitchNative or AppendArgNative, the same
 * methods that later additions use, so both forms are built by one path. Switch lookups read the
 * map, while GetArgs, FindUnexpected and GetCommandLineString read argv_. One heap instance,
 * managed by Init and Reset, serves the whole process.
 */
#include "base/command_line.h"

#include <algorithm>

#include "base/logging.h"
#include "base/strings/string_util.h"

namespace base {
namespace {

constexpr std::string_view kSwitchTerminator = "--";
constexpr std::string_view kSwitchValueSeparator = "=";
// Longest first, so that "--x" is read with the "--" prefix.
constexpr std::string_view kSwitchPrefixes[] = {"--", "-"};

CommandLine* g_current_process_command_line = nullptr;

size_t GetSwitchPrefixLength(std::string_view text) {
  for (std::string_view prefix : kSwitchPrefixes) {
    if (StartsWith(text, prefix)) return prefix.size();
  }
  return 0;
}

// Splits "--name=value" into its name (with prefix) and value.
bool IsSwitch(std::string_view text, std::string* switch_string,
              std::string* switch_value) {
  switch_string->clear();
  switch_value->clear();
  size_t prefix_length = GetSwitchPrefixLength(text);
  // A bare prefix has no name and is not a switch.
  if (prefix_length == 0 || prefix_length == text.size()) return false;
  // Only the first "=" splits: "--a=b=c" gives "--a" and "b=c". Without one, substr takes the
  // whole text as the name.
  size_t equals = text.find(kSwitchValueSeparator);
  *switch_string = std::string(text.substr(0, equals));
  if (equals != std::string_view::npos)
    *switch_value = std::string(text.substr(equals + 1));
  return true;
}

// Quotes |arg| for a POSIX shell when it has characters the shell reads.
std::string QuoteForShell(const std::string& arg) {
  // An empty argument must be quoted too, or the shell would drop the word.
  if (!arg.empty() &&
      arg.find_first_of(" \t\n'\"\\$`!*?[]{}()<>|&;#~") == std::string::npos) {
    return arg;
  }
  std::string quoted = "'";
  for (char c : arg) {
    // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped quote
    // and reopens: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += "'";
  return quoted;
}

}  // namespace

// argv_ starts with one empty string because GetProgram and SetProgram use argv_[0] without a size
// check; arguments therefore start at index 1.
CommandLine::CommandLine(NoProgram) : argv_(1), begin_args_(1) {}

CommandLine::CommandLine(const FilePath& program)
    : argv_(1), begin_args_(1) {
  SetProgram(program);
}

CommandLine::CommandLine(int argc, const CharType* const* argv)
    : argv_(1), begin_args_(1) {
  InitFromArgv(argc, argv);
}

CommandLine::CommandLine(const StringVector& argv)
    : argv_(1), begin_args_(1) {
  InitFromArgv(argv);
}

bool CommandLine::Init(int argc, const char* const* argv) {
  if (g_current_process_command_line) return false;
  g_current_process_command_line = new CommandLine(NO_PROGRAM);
  g_current_process_command_line->InitFromArgv(argc, argv);
  return true;
}

void CommandLine::Reset() {
  // Pointers obtained from ForCurrentProcess dangle after this.
  delete g_current_process_command_line;
  g_current_process_command_line = nullptr;
}

CommandLine* CommandLine::ForCurrentProcess() {
  CHECK(g_current_process_command_line)
      << "CommandLine::Init has not been called";
  return g_current_process_command_line;
}

bool CommandLine::InitializedForCurrentProcess() {
  return g_current_process_command_line != nullptr;
}

const CommandLine& CommandLine::ForCurrentProcessOrEmpty() {
  static const CommandLine kEmpty(NO_PROGRAM);
  return g_current_process_command_line ? *g_current_process_command_line
                                        : kEmpty;
}

void CommandLine::InitFromArgv(int argc, const CharType* const* argv) {
  StringVector new_argv;
  // A null argv is read as an empty list, whatever argc says.
  for (int i = 0; argv && i < argc; ++i) new_argv.emplace_back(argv[i]);
  InitFromArgv(new_argv);
}

void CommandLine::InitFromArgv(const StringVector& argv) {
  // Restores the one-slot state of the constructors, so nothing from an earlier parse survives.
  // The program slot is set separately because the parse below starts at index 1.
  argv_ = StringVector(1);
  switches_.clear();
  begin_args_ = 1;
  SetProgram(argv.empty() ? FilePath() : FilePath(argv[0]));
  AppendSwitchesAndArguments(argv);
}

CommandLine::StringType CommandLine::GetCommandLineString() const {
  std::string result;
  for (size_t i = 0; i < argv_.size(); ++i) {
    if (i) result += ' ';
    result += QuoteForShell(argv_[i]);
  }
  return result;
}

FilePath CommandLine::GetProgram() const { return FilePath(argv_[0]); }

void CommandLine::SetProgram(const FilePath& program) {
  argv_[0] = std::string(TrimWhitespaceASCII(program.value(), TRIM_ALL));
}

bool CommandLine::HasSwitch(std::string_view switch_string) const {
  // Keys are stored without prefix, so the lookup must be given "a", not "--a".
  return switches_.find(switch_string) != switches_.end();
}

std::string CommandLine::GetSwitchValueASCII(
    std::string_view switch_string) const {
  StringType value = GetSwitchValueNative(switch_string);
  // A non-ASCII value looks the same as a missing one to the caller; GetSwitchValueNative returns
  // it unchanged.
  if (!IsStringASCII(value)) {
    DLOG(WARNING) << "Value of switch (" << switch_string
                  << ") must be ASCII.";
    return std::string();
  }
  return value;
}

FilePath CommandLine::GetSwitchValuePath(
    std::string_view switch_string) const {
  return FilePath(GetSwitchValueNative(switch_string));
}

CommandLine::StringType CommandLine::GetSwitchValueNative(
    std::string_view switch_string) const {
  auto it = switches_.find(switch_string);
  return it == switches_.end() ? StringType() : it->second;
}

void CommandLine::AppendSwitch(std::string_view switch_string) {
  AppendSwitchNative(switch_string, StringType());
}

void CommandLine::AppendSwitchPath(std::string_view switch_string,
                                   const FilePath& path) {
  AppendSwitchNative(switch_string, path.value());
}

void CommandLine::AppendSwitchNative(std::string_view switch_string,
                                     std::string_view value) {
  size_t prefix_length = GetSwitchPrefixLength(switch_string);
  std::string key(switch_string.substr(prefix_length));
  // The map keeps just the latest value, while argv_ keeps each occurrence: after "--a=1" and
  // "-a=2" the map holds 2 and argv_ holds both words.
  switches_[key] = std::string(value);
  // Keep the caller's prefix in argv_; add one only when there is none.
  std::string combined(switch_string);
  if (prefix_length == 0) combined.insert(0, kSwitchPrefixes[0]);
  // An empty value leaves no trace of its "=", so "--a=" is stored as "--a".
  if (!value.empty()) {
    combined += kSwitchValueSeparator;
    combined += value;
  }
  // Inserting at the boundary keeps switches ahead of arguments and of any "--" among them. With
  // {prog, x} and begin_args_ 1, adding "a" gives {prog, --a, x} and begin_args_ 2.
  argv_.insert(argv_.begin() + begin_args_, combined);
  ++begin_args_;
}

void CommandLine::AppendSwitchASCII(std::string_view switch_string,
                                    std::string_view value) {
  AppendSwitchNative(switch_string, value);
}

void CommandLine::RemoveSwitch(std::string_view switch_string) {
  auto it = switches_.find(switch_string);
  if (it == switches_.end()) return;
  switches_.erase(it);
  // Drop every spelling of it from the switch part of argv_.
  for (size_t i = begin_args_ - 1; i >= 1; --i) {
    std::string name;
    std::string value;
    if (IsSwitch(argv_[i], &name, &value) &&
        std::string_view(name).substr(GetSwitchPrefixLength(name)) ==
            switch_string) {
      // The backward walk means that erasing shifts just the elements already visited, so no
      // switch is skipped.
      argv_.erase(argv_.begin() + i);
      // The boundary must follow the erased element, or the first argument would be counted as a
      // switch.
      --begin_args_;
    }
  }
}

void CommandLine::CopySwitchesFrom(const CommandLine& source,
                                   const std::vector<std::string>& switches) {
  for (const std::string& name : switches) {
    // Without this test an absent switch would be added with an empty value and then read as
    // present.
    if (source.HasSwitch(name))
      AppendSwitchNative(name, source.GetSwitchValueNative(name));
  }
}

CommandLine::StringVector CommandLine::GetArgs() const {
  StringVector args(argv_.begin() + begin_args_, argv_.end());
  auto terminator = std::find(args.begin(), args.end(), kSwitchTerminator);
  // The terminator is dropped from this copy but stays in argv_, so the full command line still
  // shows where switch parsing stopped. From "--", "x", "--", "y" the result is "x", "--", "y".
  if (terminator != args.end()) args.erase(terminator);
  return args;
}

void CommandLine::AppendArg(std::string_view value) {
  AppendArgNative(value);
}

void CommandLine::AppendArgPath(const FilePath& value) {
  AppendArgNative(value.value());
}

void CommandLine::AppendArgNative(std::string_view value) {
  // No prefix test is made here: "-x" added this way stays an argument and never enters switches_.
  argv_.emplace_back(value);
}

std::optional<CommandLine::StringType> CommandLine::FindUnexpected(
    std::span<const std::string_view> known_switches, bool allow_args) const {
  // Covers the switch section alone, so a word such as "-x" that follows "--" is treated as an
  // argument further down.
  for (size_t i = 1; i < begin_args_; ++i) {
    std::string name;
    std::string value;
    if (!IsSwitch(argv_[i], &name, &value)) continue;
    // Strips the prefix, so known_switches must list bare names, and "-a" and "--a" match the same
    // entry.
    std::string_view bare =
        std::string_view(name).substr(GetSwitchPrefixLength(name));
    if (std::find(known_switches.begin(), known_switches.end(), bare) ==
        known_switches.end()) {
      return argv_[i];
    }
  }
  if (allow_args) return std::nullopt;
  StringVector args = GetArgs();
  if (args.empty()) return std::nullopt;
  return args.front();
}

void CommandLine::AppendSwitchesAndArguments(const StringVector& argv) {
  bool parse_switches = true;
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string arg(TrimWhitespaceASCII(argv[i], TRIM_ALL));
    // Once "--" is met the flag stays false for all later words. The terminator itself falls into
    // the else branch and is stored as an argument.
    parse_switches &= arg != kSwitchTerminator;
    std::string switch_string;
    std::string switch_value;
    if (parse_switches && IsSwitch(arg, &switch_string, &switch_value)) {
      // Switches may follow arguments in the input and still land ahead of them: "prog x --a y" is
      // stored as prog, --a, x, y.
      AppendSwitchNative(switch_string, switch_value);
    } else {
      AppendArgNative(arg);
    }
  }
}

}  // namespace base
