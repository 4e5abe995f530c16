/*
 * Turns a tree of values into JSON text by walking it recursively and appending to a string the
 * caller owns. The public functions end up in WriteNode, which clears that string and starts a
 * fresh Writer at depth 0. Two counts run side by side: the depth argument rises only through
 * dictionaries and sets the indentation, while nesting_ counts open lists and dictionaries against
 * the limit. A failure does not stop the walk at once; the false result travels up and WriteNode
 * then discards the partial text.
 */
#include "base/json/json_writer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/json/string_escape.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"

namespace base {

namespace {

constexpr char kPrettyPrintLineEnding[] = "\n";

class Writer {
 public:
  Writer(int options, size_t max_depth, std::string* out)
      : omit_binary_values_(options & JSONWriter::OPTIONS_OMIT_BINARY_VALUES),
        omit_double_type_preservation_(
            options & JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION),
        pretty_print_(options & JSONWriter::OPTIONS_PRETTY_PRINT),
        max_depth_(max_depth),
        out_(out) {}

  bool Build(const Value& node, size_t depth) {
    switch (node.type()) {
      case Value::Type::NONE:
        out_->append("null");
        return true;
      case Value::Type::BOOLEAN:
        out_->append(node.GetBool() ? "true" : "false");
        return true;
      case Value::Type::INTEGER:
        out_->append(NumberToString(node.GetInt()));
        return true;
      case Value::Type::DOUBLE:
        AppendDouble(node.GetDouble());
        return true;
      case Value::Type::STRING:
        // Invalid UTF-8 is written with replacement characters.
        EscapeJSONString(node.GetString(), true, out_);
        // True whatever EscapeJSONString reported: it returns false for invalid UTF-8, but the
        // text with replacements is still usable output.
        return true;
      case Value::Type::BINARY:
        // Only succeeds when the caller asked to leave binaries out.
        if (!omit_binary_values_) {
          LOG(ERROR) << "Cannot serialize binary value.";
        }
        // With the option set, the container overloads skip blobs before calling here, so only a
        // blob at the root reaches this line, and it succeeds with nothing written.
        return omit_binary_values_;
      case Value::Type::DICT:
        return Build(node.GetDict(), depth);
      case Value::Type::LIST:
        return Build(node.GetList(), depth);
    }
    return false;
  }

  bool Build(const Value::List& list, size_t depth) {
    // Counts this list before testing, so a limit of 2 admits [[]] and refuses [[[]]], where the
    // third increment gives 3. The limit is taken as passed, and since each level is a recursive
    // call it also bounds stack use.
    if (++nesting_ > max_depth_) {
      return false;
    }
    out_->push_back('[');
    if (pretty_print_) {
      out_->push_back(' ');
    }
    bool first = true;
    bool result = true;
    for (const Value& value : list) {
      if (omit_binary_values_ && value.is_blob()) {
        continue;
      }
      // The comma depends on what was written, not on position: a skipped leading blob leaves
      // first true, so a blob followed by 2 gives [2].
      if (!first) {
        out_->push_back(',');
        if (pretty_print_) {
          out_->push_back(' ');
        }
      }
      first = false;
      if (!Build(value, depth)) {
        result = false;
      }
    }
    if (pretty_print_) {
      out_->push_back(' ');
    }
    out_->push_back(']');
    --nesting_;
    return result;
  }

  bool Build(const Value::Dict& dict, size_t depth) {
    if (++nesting_ > max_depth_) {
      return false;
    }
    out_->push_back('{');
    if (pretty_print_) {
      out_->append(kPrettyPrintLineEnding);
    }
    bool first = true;
    bool result = true;
    for (const auto& [key, value] : dict) {
      if (omit_binary_values_ && value.is_blob()) {
        continue;
      }
      if (!first) {
        out_->push_back(',');
        if (pretty_print_) {
          out_->append(kPrettyPrintLineEnding);
        }
      }
      first = false;
      if (pretty_print_) {
        Indent(depth + 1);
      }
      EscapeJSONString(key, true, out_);
      out_->push_back(':');
      if (pretty_print_) {
        out_->push_back(' ');
      }
      // Members sit one indentation level below their dictionary; the list overload passes depth
      // on unchanged because its elements stay on its line.
      if (!Build(value, depth + 1)) {
        result = false;
      }
    }
    if (pretty_print_) {
      // With no member written, the line ending after the opening brace is enough, so an empty
      // dictionary takes two lines and not three.
      if (!first) {
        out_->append(kPrettyPrintLineEnding);
      }
      Indent(depth);
    }
    out_->push_back('}');
    --nesting_;
    return result;
  }

 private:
  void AppendDouble(double value) {
    // Needs an integral value: 3.0 is written as 3, while 0.5 fails the floor test and goes on to
    // the code below.
    if (omit_double_type_preservation_ &&
        value <= static_cast<double>(std::numeric_limits<int64_t>::max()) &&
        value >= static_cast<double>(std::numeric_limits<int64_t>::min()) &&
        std::floor(value) == value) {
      out_->append(NumberToString(static_cast<int64_t>(value)));
      return;
    }
    std::string real = NumberToString(value);
    // A ".0" keeps an integral double a double when read back.
    if (real.find_first_of(".eE") == std::string::npos) {
      real.append(".0");
    }
    out_->append(real);
  }

  void Indent(size_t depth) { out_->append(depth * 3, ' '); }

  const bool omit_binary_values_;
  const bool omit_double_type_preservation_;
  const bool pretty_print_;
  const size_t max_depth_;
  size_t nesting_ = 0;
  std::string* const out_;
};

template <typename Node>
bool WriteNode(const Node& node,
               int options,
               std::string* json,
               size_t max_depth) {
  json->clear();
  Writer writer(options, max_depth, json);
  if (!writer.Build(node, 0)) {
    json->clear();
    return false;
  }
  if (options & JSONWriter::OPTIONS_PRETTY_PRINT) {
    json->append(kPrettyPrintLineEnding);
  }
  return true;
}

}  // namespace

bool JSONWriter::Write(const Value& node, std::string* json, size_t max_depth) {
  return WriteNode(node, 0, json, max_depth);
}

bool JSONWriter::Write(const Value::Dict& node,
                       std::string* json,
                       size_t max_depth) {
  return WriteNode(node, 0, json, max_depth);
}

bool JSONWriter::Write(const Value::List& node,
                       std::string* json,
                       size_t max_depth) {
  return WriteNode(node, 0, json, max_depth);
}

bool JSONWriter::WriteWithOptions(const Value& node,
                                  int options,
                                  std::string* json,
                                  size_t max_depth) {
  return WriteNode(node, options, json, max_depth);
}

bool JSONWriter::WriteWithOptions(const Value::Dict& node,
                                  int options,
                                  std::string* json,
                                  size_t max_depth) {
  return WriteNode(node, options, json, max_depth);
}

bool JSONWriter::WriteWithOptions(const Value::List& node,
                                  int options,
                                  std::string* json,
                                  size_t max_depth) {
  return WriteNode(node, options, json, max_depth);
}

std::optional<std::string> WriteJson(const Value& node, size_t max_depth) {
  return WriteJsonWithOptions(node, 0, max_depth);
}

// An empty string can be a success, namely a root blob left out, so callers must test the optional
// and not the text.
std::optional<std::string> WriteJsonWithOptions(const Value& node,
                                                int options,
                                                size_t max_depth) {
  std::string json;
  if (!JSONWriter::WriteWithOptions(node, options, &json, max_depth)) {
    return std::nullopt;
  }
  return json;
}

}  // namespace base
