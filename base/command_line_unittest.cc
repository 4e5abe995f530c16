/*
 * Checks parsing, lookup, editing and process-wide sharing of command lines by comparing results
 * with literal expectations. Parsing and unexpected-switch cases sit in tables, so a new case is
 * usually one more row. The editing test builds on a single object, so each expectation depends on
 * the calls above it. The last two tests touch the process-wide instance and do so through a
 * ScopedCommandLine, whose lifetime bounds the change.
 */
#include "base/command_line.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/test/scoped_command_line.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using Strings = std::vector<std::string>;

TEST(CommandLineTest, ParsesSwitchesAndArguments) {
  // The spaces around the program and around "--spaced" are deliberate: outer whitespace is
  // trimmed before parsing, but whitespace next to the "=" stays. So " --spaced = x " gives the
  // name "spaced " and the value " x".
  const Strings argv = {"  /bin/prog ",
                        "--foo",
                        "-bar=baz",
                        "--Mixed_Case=1",
                        "arg1",
                        "-",
                        "--dup=first",
                        "--dup=second",
                        "--empty=",
                        "--eq=a=b",
                        " --spaced = x ",
                        "--",
                        "--not-a-switch",
                        "--"};
  CommandLine cl(argv);
  EXPECT_EQ(cl.GetProgram().value(), "/bin/prog");

  // The value alone can't tell a missing switch from an empty one, since both read as "", so each
  // row also states presence. Lookups take the bare name, hence "--foo" is not found although
  // "foo" is.
  const struct {
    const char* name;
    bool present;
    const char* value;
  } cases[] = {
      {"foo", true, ""},
      {"bar", true, "baz"},
      {"Mixed_Case", true, "1"},
      {"mixed_case", false, ""},  // Names keep their case.
      {"dup", true, "second"},    // The later one wins.
      {"empty", true, ""},
      {"eq", true, "a=b"},
      {"spaced ", true, " x"},
      {"not-a-switch", false, ""},
      {"--foo", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cl.HasSwitch(c.name), c.present) << c.name;
    EXPECT_EQ(cl.GetSwitchValueASCII(c.name), c.value) << c.name;
  }
  // The first "--" ends switch parsing and is not an argument itself.
  EXPECT_EQ(cl.GetArgs(), (Strings{"arg1", "-", "--not-a-switch", "--"}));
  // argv keeps switches before arguments.
  EXPECT_EQ(cl.argv()[1], "--foo");
  EXPECT_EQ(cl.argv()[2], "-bar=baz");
  // Equal sizes mean nothing was dropped: the overridden "--dup=first" and the terminating "--"
  // both remain in argv, even though lookups and GetArgs() don't report them.
  EXPECT_EQ(cl.argv().size(), argv.size());
}

TEST(CommandLineTest, SwitchValueKinds) {
  const char* const argv[] = {"prog", "--path=/tmp/a b", "--utf=caf\xC3\xA9"};
  CommandLine cl(3, argv);
  EXPECT_EQ(cl.GetSwitchValuePath("path").value(), "/tmp/a b");
  // The two bytes after "caf" are outside ASCII. The ASCII getter then gives an empty string
  // rather than a partial one, and the native getter returns the bytes unchanged.
  EXPECT_EQ(cl.GetSwitchValueASCII("utf"), "");  // Not ASCII reads empty.
  EXPECT_EQ(cl.GetSwitchValueNative("utf"), "caf\xC3\xA9");
  EXPECT_EQ(cl.GetSwitchValueASCII("absent"), "");
}

TEST(CommandLineTest, FindUnexpected) {
  constexpr std::string_view kKnown[] = {"socket", "v"};
  // An empty optional means everything was accepted. With allow_args false a plain word counts as
  // unexpected, and so does "--socket" after "--", because there it is an argument even though the
  // name is known.
  const struct {
    Strings argv;
    bool allow_args;
    std::optional<std::string> unexpected;
  } cases[] = {
      {{"prog"}, false, std::nullopt},
      {{"prog", "--socket=/s", "-v"}, false, std::nullopt},
      // Reported as written, the first in the order given.
      {{"prog", "--socket=/s", "--sokcet=/t", "-x"}, false, "--sokcet=/t"},
      {{"prog", "-socket"}, false, std::nullopt},  // One dash is the same.
      {{"prog", "--Socket"}, false, "--Socket"},   // Names keep their case.
      {{"prog", "word"}, false, "word"},
      {{"prog", "word"}, true, std::nullopt},
      {{"prog", "--v", "--", "--socket"}, false, "--socket"},
      {{"prog", "--", "--socket"}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandLine(c.argv).FindUnexpected(kKnown, c.allow_args),
              c.unexpected)
        << CommandLine(c.argv).GetCommandLineString();
  }
}

TEST(CommandLineTest, AppendAndRemove) {
  CommandLine cl(FilePath("prog"));
  // Added before any switch on purpose: the later switches must still land ahead of "file" in
  // argv.
  cl.AppendArg("file");
  cl.AppendSwitch("verbose");
  // Leading dashes in the name are dropped, so this is stored as "--level=3" and found under
  // "level".
  cl.AppendSwitchASCII("--level", "3");
  cl.AppendSwitchPath("out", FilePath("/x y"));
  EXPECT_EQ(cl.argv(), (Strings{"prog", "--verbose", "--level=3",
                                "--out=/x y", "file"}));
  EXPECT_EQ(cl.GetSwitchValueASCII("level"), "3");
  // Only the element containing a space is quoted, and the quotes enclose the whole "--out=/x y",
  // not just its value.
  EXPECT_EQ(cl.GetCommandLineString(),
            "prog --verbose --level=3 '--out=/x y' file");
  cl.RemoveSwitch("level");
  EXPECT_FALSE(cl.HasSwitch("level"));
  EXPECT_EQ(cl.argv(), (Strings{"prog", "--verbose", "--out=/x y", "file"}));
  EXPECT_EQ(cl.GetArgs(), Strings{"file"});

  CommandLine copy(CommandLine::NO_PROGRAM);
  // A requested name that the source lacks is skipped, so of "out" and "missing" one switch
  // arrives.
  copy.CopySwitchesFrom(cl, {"out", "missing"});
  EXPECT_EQ(copy.GetSwitches().size(), 1u);
  EXPECT_EQ(copy.GetSwitchValueASCII("out"), "/x y");
}

TEST(CommandLineTest, ProcessCommandLineAndScopedOverride) {
  // Recorded first because the test runner may or may not have set up a process command line; the
  // state after the scope must match either case.
  const bool was_initialised = CommandLine::InitializedForCurrentProcess();
  {
    test::ScopedCommandLine scoped;
    ASSERT_TRUE(CommandLine::InitializedForCurrentProcess());
    const char* const argv[] = {"prog", "--v=2"};
    EXPECT_FALSE(CommandLine::Init(2, argv));  // Already there.
    // Init() refuses to replace an existing instance, so the arguments go into the scoped one
    // directly. The inner block ends before the final checks so that the restore has already run.
    scoped.GetProcessCommandLine()->InitFromArgv(2, argv);
    EXPECT_EQ(CommandLine::ForCurrentProcess()->GetSwitchValueASCII("v"),
              "2");
  }
  EXPECT_EQ(CommandLine::InitializedForCurrentProcess(), was_initialised);
  if (was_initialised) {
    EXPECT_FALSE(CommandLine::ForCurrentProcess()->HasSwitch("v"));
  }
}

TEST(CommandLineTest, ProcessCommandLineOrEmpty) {
  if (!CommandLine::InitializedForCurrentProcess()) {
    EXPECT_TRUE(CommandLine::ForCurrentProcessOrEmpty().GetSwitches().empty());
    EXPECT_EQ(CommandLine::ForCurrentProcessOrEmpty().GetSwitchValueASCII("v"),
              "");
  }
  test::ScopedCommandLine scoped;
  scoped.GetProcessCommandLine()->AppendSwitchASCII("v", "2");
  // Comparing addresses shows that the process instance itself is returned, not a copy or the
  // empty fallback.
  EXPECT_EQ(&CommandLine::ForCurrentProcessOrEmpty(),
            CommandLine::ForCurrentProcess());
  EXPECT_EQ(CommandLine::ForCurrentProcessOrEmpty().GetSwitchValueASCII("v"),
            "2");
}

}  // namespace
}  // namespace base
