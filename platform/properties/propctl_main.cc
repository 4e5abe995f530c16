// propctl: reads and writes the property stand-in's store from the shell,
// as getprop and setprop do on the device.
//
//   propctl get KEY [DEFAULT]   prints the value (or DEFAULT, or nothing)
//   propctl set KEY VALUE
//   propctl list                prints "key=value" lines, sorted by key
//   propctl reset               removes every property but "persist." ones
//
// The store's directory comes from PROPERTY_STANDIN_DIR.

#include <stdio.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/properties/properties.h"
#include "platform/properties/property_store.h"

namespace {

constexpr char kUsage[] =
    "usage: propctl get KEY [DEFAULT] | set KEY VALUE | list | reset\n"
    "Reads and changes the device-property stand-in in the directory\n"
    "PROPERTY_STANDIN_DIR (default /data/property).\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string_view command = argv[1];
  if (command == "--help" && argc == 2) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (command == "get" && (argc == 3 || argc == 4)) {
    char value[PROPERTY_VALUE_MAX];
    if (property_get(argv[2], value, argc == 4 ? argv[3] : nullptr) < 0) {
      fprintf(stderr, "propctl: cannot read %s\n", argv[2]);
      return 1;
    }
    printf("%s\n", value);
    return 0;
  }
  if (command == "set" && argc == 4) {
    if (property_set(argv[2], argv[3]) != 0) {
      fprintf(stderr, "propctl: cannot set %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  property_standin::PropertyStore store =
      property_standin::PropertyStore::FromEnvironment();
  if (command == "list" && argc == 2) {
    std::optional<std::map<std::string, std::string>> properties = store.List();
    if (!properties) {
      fprintf(stderr, "propctl: cannot read %s\n", store.dir().c_str());
      return 1;
    }
    for (const auto& [key, value] : *properties) {
      printf("%s=%s\n", key.c_str(), value.c_str());
    }
    return 0;
  }
  if (command == "reset" && argc == 2) {
    if (store.Reset() != property_standin::Status::kOk) {
      fprintf(stderr, "propctl: cannot reset %s\n", store.dir().c_str());
      return 1;
    }
    return 0;
  }
  return Usage();
}
