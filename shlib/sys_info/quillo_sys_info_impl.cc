/*
 * Answers device queries by reading system properties and factory files at the moment of each
 * call. Most getters return a property unchanged, while the build type is derived from the release
 * channel, and the serial number is normalised from a file. The locale list is the one answer with
 * several sources: a factory file if present, otherwise the language and country properties
 * combined.
 */
#include "shlib/sys_info/quillo_sys_info_impl.h"

#include "base/files/file_util.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/threading/scoped_blocking_call.h"
#include "service_base/factory_path.h"
#include "service_base/system_property.h"

namespace ondrel {
namespace {

constexpr char kSerialFile[] = "serial.txt";
constexpr char kLocaleListFile[] = "locale_list.txt";
constexpr char kStableChannel[] = "stable-channel";

}  // namespace

// The comparison is exact and case-sensitive, so "Stable-channel" counts as beta.
int QuilloSysInfoImpl::GetBuildType() {
  const std::string channel = GetSystemReleaseChannel();
  if (channel == kStableChannel) return kProductionBuild;
  return channel.empty() ? kEngineeringBuild : kBetaBuild;
}

std::string QuilloSysInfoImpl::GetSystemReleaseChannel() {
  return GetSystemProperty("ro.product.release.track");
}

std::string QuilloSysInfoImpl::GetSerialNumber() {
  base::ScopedBlockingCall blocking(FROM_HERE, base::BlockingType::MAY_BLOCK);
  std::string serial;
  if (base::ReadFileToString(GetFactoryFilePath(kSerialFile), &serial)) {
    serial = std::string(base::TrimWhitespaceASCII(serial, base::TRIM_ALL));
  } else {
    // A failed read can leave part of the file in |serial|; clearing it makes any failure give an
    // empty string.
    serial.clear();
  }
  return base::ToUpperASCII(serial);
}

std::string QuilloSysInfoImpl::GetProductName() {
  return GetSystemProperty("ro.product.name");
}

std::string QuilloSysInfoImpl::GetDeviceModel() {
  return GetSystemProperty("ro.product.model");
}

std::string QuilloSysInfoImpl::GetBoardName() {
  return GetSystemProperty("ro.hardware");
}

std::string QuilloSysInfoImpl::GetBoardRevision() {
  return GetSystemProperty("ro.revision");
}

std::string QuilloSysInfoImpl::GetManufacturer() {
  return GetSystemProperty("ro.product.manufacturer");
}

std::string QuilloSysInfoImpl::GetSystemBuildNumber() {
  return GetSystemProperty("ro.build.version.incremental");
}

std::string QuilloSysInfoImpl::GetFactoryCountry() {
  return ReadFactoryCountry();
}

// Only the exact value "*" is the wildcard; "**" comes back unchanged.
std::string QuilloSysInfoImpl::ReadFactoryCountry() {
  std::string country = GetSystemProperty("ro.country");
  return country == "*" ? std::string() : country;
}

std::vector<std::string> QuilloSysInfoImpl::GetFactoryLocaleList() {
  base::ScopedBlockingCall blocking(FROM_HERE, base::BlockingType::MAY_BLOCK);
  const base::FilePath locale_file = GetFactoryFilePath(kLocaleListFile);
  if (base::PathExists(locale_file)) {
    // The factory's list wins, even when it is empty.
    std::string text;
    // A file that exists but cannot be read gives no locales; the properties are not consulted.
    if (!base::ReadFileToString(locale_file, &text)) return {};
    return base::SplitString(base::TrimWhitespaceASCII(text, base::TRIM_ALL),
                             "\n", base::TRIM_WHITESPACE,
                             base::SPLIT_WANT_NONEMPTY);
  }

  // "ro.lang" holds up to two languages, "first:second"; "*" as the first
  // means no first locale.
  const std::string languages = GetSystemProperty("ro.lang");
  std::vector<std::string> pieces;
  if (!languages.empty()) {
    // Empty pieces are kept so that positions hold: ":de" gives an empty first piece, which
    // becomes "en", and "de" stays second.
    pieces = base::SplitString(languages, ":", base::TRIM_WHITESPACE,
                               base::SPLIT_WANT_ALL);
  }
  std::string second = pieces.size() >= 2 ? pieces[1] : std::string();
  std::string first;
  if (pieces.empty() || pieces[0].empty()) {
    first = "en";
  } else if (pieces[0] != "*") {
    first = pieces[0];
  }

  // The country is added to the second locale only when there is a first one: "*:de" with country
  // "CA" gives {"", "de"}, but "fr:de" gives {"fr-CA", "de-CA"}.
  if (!first.empty()) {
    const std::string country = ReadFactoryCountry();
    if (!country.empty()) {
      first += "-" + country;
      if (!second.empty()) second += "-" + country;
    }
    // Reached with a bare "en" only when no country was appended.
    if (first == "en") first = "en-US";
  }

  // The first slot is kept even when empty, so "*" alone gives a list of one empty string.
  std::vector<std::string> locales = {first};
  if (!second.empty()) locales.push_back(second);
  return locales;
}

std::string QuilloSysInfoImpl::GetWifiInterface() {
  return GetSystemProperty("wifi.interface");
}

std::string QuilloSysInfoImpl::GetApInterface() {
  return GetSystemProperty("ap.interface");
}

std::string QuilloSysInfoImpl::GetReservedValue() { return std::string(); }

}  // namespace ondrel
