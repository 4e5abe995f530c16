#include "tools/maintenance/service_tool.h"

#include <float.h>
#include <getopt.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/binder/binder.h"

namespace ondrel::maintenance {
namespace {

using kestrix::aerr;
using kestrix::aout;
using kestrix::IBinder;
using kestrix::Parcel;
using kestrix::status_t;
using kestrix::String16;

constexpr char kUsage[] =
    "Usage: service [-h|-?]\n"
    "       service list\n"
    "       service check SERVICE\n"
    "       service call SERVICE CODE [i32 N | i64 N | f N | d N | s16 STR ] "
    "...\n"
    "Options:\n"
    "   i32: Write the 32-bit integer N into the send parcel.\n"
    "   i64: Write the 64-bit integer N into the send parcel.\n"
    "   f:   Write the 32-bit single-precision number N into the send "
    "parcel.\n"
    "   d:   Write the 64-bit double-precision number N into the send "
    "parcel.\n"
    "   s16: Write the UTF-16 string STR into the send parcel.\n";

String16 ToString16(const char* text) {
  std::string narrow = text;
  return String16(narrow.begin(), narrow.end());
}

// Printable ASCII (0x20 to 0x7e) as itself, every other unit as "\uXXXX",
// so that no control code a service chose reaches the terminal.
std::string Show(const String16& text) {
  std::string shown;
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit <= 0x7e) {
      shown.push_back(static_cast<char>(unit));
    } else {
      char escape[8];
      snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(unit));
      shown += escape;
    }
  }
  return shown;
}

// Decimal text as C's conversions read it (non-numeric text is 0), held at
// the limits of the type instead of overflowing.
int64_t ReadInt64(const char* text) {
  return strtoll(text, nullptr, 10);  // strtoll already saturates.
}

int32_t ReadInt32(const char* text) {
  int64_t value = ReadInt64(text);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

float ReadFloat(const char* text) {
  double value = strtod(text, nullptr);
  if (value > FLT_MAX) return INFINITY;
  if (value < -FLT_MAX) return -INFINITY;
  return static_cast<float>(value);
}

// Asks |service| for its interface name, left empty when there is no
// service or the query fails. Returns the query's status: TIMED_OUT for a
// service that does not answer.
status_t QueryInterface(const std::shared_ptr<IBinder>& service,
                        String16* interface) {
  interface->clear();
  if (!service) return kestrix::DEAD_OBJECT;
  Parcel data;
  Parcel reply;
  status_t status =
      service->transact(kestrix::INTERFACE_TRANSACTION, data, &reply, 0);
  if (status == kestrix::OK) *interface = reply.readString16();
  return status;
}

void ReportNotAnswering(const std::string& name) {
  aerr << "service: Service " << name << " is not answering" << std::endl;
}

void WriteOptionalString(Parcel* data, const std::optional<std::string>& text) {
  if (text)
    data->writeString16(ToString16(text->c_str()));
  else
    data->writeInt32(-1);
}

// Splits a key=value word as strtok does: leading equals signs are
// skipped, the key ends at the next one and the value at the one after.
bool SplitIntentWord(const char* word, std::string* key,
                     std::optional<std::string>* value) {
  std::vector<std::string> tokens;
  std::string current;
  for (const char* p = word; *p; ++p) {
    if (*p == '=') {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(*p);
    }
  }
  if (!current.empty()) tokens.push_back(current);
  if (tokens.empty()) return false;
  *key = tokens[0];
  // Constructed in place: assigning into the optional makes g++ see a
  // string that may be uninitialised.
  if (tokens.size() > 1)
    value->emplace(std::move(tokens[1]));
  else
    value->reset();
  return true;
}

// Writes an intent from the key=value words at |*index| on.
void WriteIntent(int argc, char** argv, int* index, Parcel* data) {
  std::optional<std::string> action, uri, type, component;
  int32_t launch_flags = 0;
  while (*index < argc) {
    std::string key;
    std::optional<std::string> value;
    if (!SplitIntentWord(argv[*index], &key, &value)) break;
    ++*index;
    if (key == "action")
      action = value;
    else if (key == "data")
      uri = value;
    else if (key == "type")
      type = value;
    else if (key == "component")
      component = value;
    else if (key == "launchFlags")
      launch_flags = value ? ReadInt32(value->c_str()) : 0;
    // "categories" and unknown keys have no effect.
  }
  WriteOptionalString(data, action);
  WriteOptionalString(data, uri);
  WriteOptionalString(data, type);
  data->writeInt32(launch_flags);
  WriteOptionalString(data, component);
  data->writeInt32(0);   // No categories.
  data->writeInt32(-1);  // No extras.
}

// An argument word followed by a value, what complaints call that value,
// and how the value goes into the parcel.
struct ValueArgument {
  const char* word;
  const char* noun;
  void (*write)(Parcel* data, const char* value);
};

constexpr ValueArgument kValueArguments[] = {
    {"i32", "integer",
     [](Parcel* data, const char* value) {
       data->writeInt32(ReadInt32(value));
     }},
    {"i64", "integer",
     [](Parcel* data, const char* value) {
       data->writeInt64(ReadInt64(value));
     }},
    {"f", "number",
     [](Parcel* data, const char* value) {
       data->writeFloat(ReadFloat(value));
     }},
    {"d", "number",
     [](Parcel* data, const char* value) {
       data->writeDouble(strtod(value, nullptr));
     }},
    {"s16", "string",
     [](Parcel* data, const char* value) {
       data->writeString16(ToString16(value));
     }},
};

const ValueArgument* FindValueArgument(const std::string& word) {
  for (const ValueArgument& argument : kValueArguments) {
    if (word == argument.word) return &argument;
  }
  return nullptr;
}

// Writes the call's arguments; false (reported) on the first bad one.
bool WriteArguments(int argc, char** argv, int index, Parcel* data) {
  while (index < argc) {
    const std::string word = argv[index++];
    if (const ValueArgument* argument = FindValueArgument(word)) {
      if (index >= argc) {
        aerr << "service: no " << argument->noun << " supplied for '" << word
             << "'" << std::endl;
        return false;
      }
      argument->write(data, argv[index++]);
    } else if (word == "null") {
      data->writeStrongBinder(nullptr);
    } else if (word == "intent") {
      WriteIntent(argc, argv, &index, data);
    } else {
      aerr << "service: unknown option " << word << std::endl;
      return false;
    }
  }
  return true;
}

}  // namespace

int RunServiceTool(int argc, char** argv) {
  std::shared_ptr<kestrix::IServiceManager> manager =
      kestrix::defaultServiceManager();
  fflush(stdout);
  if (!manager) {
    aerr << "service: Unable to get default service manager!" << std::endl;
    return kServiceNoManager;
  }

  bool wants_usage = false;
  int result = kServiceOk;
  // "+": options only before the command, so that arguments such as
  // "i32 -5" reach the command instead of being taken as options.
  optind = 1;
  while (getopt(argc, argv, "+h?") != -1) wants_usage = true;

  int index = optind;
  if (index < argc && !wants_usage) {
    const std::string command = argv[index++];
    if (command == "list") {
      std::vector<String16> names = manager->listServices();
      aout << "Found " << names.size() << " services:" << std::endl;
      for (size_t i = 0; i < names.size(); ++i) {
        String16 interface;
        status_t status =
            QueryInterface(manager->checkService(names[i]), &interface);
        aout << i << "\t" << Show(names[i]) << ": [" << Show(interface) << "]"
             << std::endl;
        if (status == kestrix::TIMED_OUT) ReportNotAnswering(Show(names[i]));
      }
    } else if (command == "check") {
      if (index < argc) {
        String16 name = ToString16(argv[index]);
        bool found = manager->checkService(name) != nullptr;
        aout << "Service " << argv[index] << (found ? ": found" : ": not found")
             << std::endl;
      } else {
        aerr << "service: No service specified for check" << std::endl;
        wants_usage = true;
        result = kServiceBadCommand;
      }
    } else if (command == "call") {
      if (index >= argc) {
        aerr << "service: No service specified for call" << std::endl;
        wants_usage = true;
        result = kServiceBadCommand;
      } else if (index + 1 >= argc) {
        aerr << "service: No code specified for call" << std::endl;
        wants_usage = true;
        result = kServiceBadCommand;
      } else {
        const char* name = argv[index++];
        std::shared_ptr<IBinder> service =
            manager->checkService(ToString16(name));
        String16 interface;
        status_t status = QueryInterface(service, &interface);
        uint32_t code = static_cast<uint32_t>(ReadInt32(argv[index++]));
        if (status == kestrix::TIMED_OUT) {
          ReportNotAnswering(name);
          result = kServiceBadCommand;
        } else if (!service || interface.empty()) {
          aerr << "service: Service " << name << " does not exist" << std::endl;
          result = kServiceBadCommand;
        } else {
          Parcel data;
          Parcel reply;
          data.writeInterfaceToken(interface);
          if (!WriteArguments(argc, argv, index, &data)) {
            wants_usage = true;
            result = kServiceBadCommand;
          }
          if (service->transact(code, data, &reply, 0) == kestrix::TIMED_OUT) {
            ReportNotAnswering(name);
            result = kServiceBadCommand;
          } else {
            aout << "Result: " << reply << std::endl;
          }
        }
      }
    } else {
      aerr << "service: Unknown command " << command << std::endl;
      wants_usage = true;
      result = kServiceBadCommand;
    }
  } else {
    wants_usage = true;
  }

  if (wants_usage) aout << kUsage << std::flush;
  return result;
}

}  // namespace ondrel::maintenance
