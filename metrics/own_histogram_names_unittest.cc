#include "metrics/own_histogram_names.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

// The libraries of the daemon that record histograms straight into the
// store (base/metrics/ is the store itself, whose factories take any name).
constexpr const char* kRecordingDirectories[] = {"base", "components", "net",
                                                 "ui", "url"};

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsLibrarySource(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string text = path.generic_string();
  return (name.ends_with(".cc") || name.ends_with(".h")) &&
         !name.ends_with("_unittest.cc") && !name.ends_with("_benchmark.cc") &&
         !name.ends_with("_fuzzer.cc") &&
         text.find("/test/") == std::string::npos &&
         text.find("/base/metrics/") == std::string::npos;
}

// The first argument of the call whose "(" is at |open|: up to the first
// comma outside parentheses.
std::string FirstArgument(const std::string& text, size_t open) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '(') ++depth;
    else if (c == ')' && --depth == 0) return text.substr(open + 1, i - open - 1);
    else if (c == ',' && depth == 1) return text.substr(open + 1, i - open - 1);
  }
  return {};
}

// Helpers that record a histogram named by a parameter: the names are the
// literals their callers in the same file pass.
struct NamePassedIn {
  const char* file;
  const char* helper;
  const char* parameter;
};
constexpr NamePassedIn kNamesPassedIn[] = {
    {"components/metrics/stability_count_provider.cc", "RecordAndClear",
     "histogram"},
};

// The string literals of |text|, adjacent ones joined.
std::vector<std::string> Literals(const std::string& text) {
  static const std::regex kLiteral(R"re("([^"\\]*)")re");
  std::vector<std::string> literals;
  size_t last_end = std::string::npos;
  for (std::sregex_iterator it(text.begin(), text.end(), kLiteral), end;
       it != end; ++it) {
    const size_t start = it->position();
    const bool adjacent =
        last_end != std::string::npos &&
        text.find_first_not_of(" \t\n", last_end) == start;
    if (adjacent)
      literals.back() += (*it)[1];
    else
      literals.push_back((*it)[1]);
    last_end = start + it->length();
  }
  return literals;
}

// The arguments of every call of |helper| in |file|.
std::string HelperArguments(const std::string& file, const std::string& helper) {
  const std::regex call("\\b" + helper + R"(\s*\()");
  std::string all;
  for (std::sregex_iterator it(file.begin(), file.end(), call), end; it != end;
       ++it) {
    const size_t open = it->position() + it->length() - 1;
    size_t close = open;
    for (int depth = 0; close < file.size(); ++close) {
      if (file[close] == '(') ++depth;
      if (file[close] == ')' && --depth == 0) break;
    }
    all += file.substr(open, close - open) + "\n";
  }
  return all;
}

// The string literals of |argument|, and of the named constants it uses
// (constexpr char kName[] = "..." in the same file).
std::vector<std::string> NamesIn(const std::string& argument,
                                 const std::string& file) {
  static const std::regex kConstant(R"(\bk[A-Z]\w*)");
  std::vector<std::string> names = Literals(argument);
  for (std::sregex_iterator it(argument.begin(), argument.end(), kConstant),
       end;
       it != end; ++it) {
    const std::regex definition("char\\s+" + it->str() +
                                R"re(\[\]\s*=\s*"([^"\\]*)")re");
    std::smatch match;
    if (std::regex_search(file, match, definition)) names.push_back(match[1]);
  }
  return names;
}

// Every histogram the daemon's libraries record straight into the store is
// on the list of its own names, so no other process can take one first.
TEST(OwnHistogramNamesTest, EveryNameTheLibrariesRecordIsOwn) {
  static const std::regex kCall(
      R"(\b(UmaHistogram\w+|UMA_\w*HISTOGRAM\w*|Histogram::Factory\w*Get)\s*\()");
  size_t calls = 0;
  for (const char* directory : kRecordingDirectories) {
    const fs::path root = fs::path(SOURCE_ROOT) / directory;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || !IsLibrarySource(entry.path())) continue;
      const std::string file = Read(entry.path());
      for (std::sregex_iterator it(file.begin(), file.end(), kCall), end;
           it != end; ++it) {
        const size_t open = it->position() + it->length() - 1;
        const std::string where =
            entry.path().string() + " at offset " + std::to_string(open);
        const std::string argument = FirstArgument(file, open);
        std::vector<std::string> names = NamesIn(argument, file);
        for (const NamePassedIn& passed : kNamesPassedIn) {
          if (entry.path().generic_string().ends_with(passed.file) &&
              std::regex_match(argument, std::regex(std::string(R"(\s*)") +
                                                    passed.parameter +
                                                    R"(\s*)"))) {
            names = Literals(HelperArguments(file, passed.helper));
          }
        }
        ++calls;
        EXPECT_FALSE(names.empty())
            << where << ": the name recorded there cannot be read here; "
            << "name it with a literal or a kName constant";
        for (const std::string& name : names) {
          EXPECT_TRUE(IsOwnHistogramName(name))
              << where << ": " << name
              << " is recorded by the daemon itself but is not on its list";
        }
      }
    }
  }
  // The libraries record about twenty; none found means none was read.
  EXPECT_GE(calls, 20u);
}

TEST(OwnHistogramNamesTest, PrefixesAndNames) {
  struct Case {
    const char* name;
    bool own;
  } const kCases[] = {
      {"KPX.Anything", true},
      {"ImportantFile.TimeToWrite", true},
      {"ImportantFile.SerializationDuration.Prefs", true},
      {"Startup.App.TimeToFirstPaint", true},
      {"Media.App.TimeToBufferAv", true},
      {"Net.TcpRtt.AtDisconnect", true},
      {"Net.TcpRtt", false},
      {"ImportantFileX", false},
      {"Peer.Startup.Time", false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(IsOwnHistogramName(c.name), c.own) << c.name;
}

}  // namespace
}  // namespace ondrel
