// The library's exported entry points.

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/threading/scoped_blocking_call.h"
#include "service_base/factory_path.h"
#include "service_base/system_property.h"
#include "shlib/sys_info/init_shared_library_process.h"
#include "shlib/sys_info/quillo_sys_info.h"
#include "shlib/sys_info/quillo_sys_info_impl.h"

namespace ondrel {
namespace {

constexpr char kHardwareFile[] = "hw.txt";
constexpr char kProductKey[] = "product";

}  // namespace

QuilloSysInfo* QuilloSysInfoShlib::Create(
    const std::vector<std::string>& argv) {
  InitSharedLibraryProcess(argv);
  return new QuilloSysInfoImpl();
}

std::string QuilloSysInfo::GetProductSkuName(QuilloSysInfo* info) {
  const std::string fallback = info->GetProductName();

  base::ScopedBlockingCall blocking(FROM_HERE, base::BlockingType::MAY_BLOCK);
  const base::FilePath path = GetFactoryFilePath(kHardwareFile);
  std::string text;
  if (!base::ReadFileToString(path, &text)) {
    LOG(WARNING) << "Could not read " << path.value();
    return fallback;
  }
  // "key=value" lines; the value starts after the run of "=" that ends the
  // key. A line without "=" or without a value makes the whole text fail.
  base::StringPairs pairs;
  if (!base::SplitStringIntoKeyValuePairs(text, '=', '\n', &pairs)) {
    LOG(WARNING) << "Error parsing file " << path.value()
                 << " into key value pair.";
    return fallback;
  }
  for (const auto& [key, value] : pairs) {
    if (key != kProductKey) continue;
    // "sku-variant": the SKU is the first piece.
    std::vector<std::string> pieces = base::SplitString(
        value, "-", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
    if (pieces.empty()) {
      LOG(WARNING) << "Error parsing product name from " << path.value() << ": "
                   << value;
      return fallback;
    }
    return pieces[0];
  }
  return fallback;
}

std::string QuilloSysInfo::GetSigningEpoch() {
  return GetSystemProperty("ro.build.date.utc");
}

}  // namespace ondrel
