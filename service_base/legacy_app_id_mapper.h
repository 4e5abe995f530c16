// App ids of apps that predate hexadecimal app ids, mapped to the fixed
// numbers their metrics have always carried.

#ifndef SERVICE_BASE_LEGACY_APP_ID_MAPPER_H_
#define SERVICE_BASE_LEGACY_APP_ID_MAPPER_H_

#include <cstdint>
#include <span>
#include <string>

namespace ondrel {

class LegacyAppIdMapperImpl {
 public:
  struct Row {
    const char* text;
    uint32_t id;
  };
  // The number given to an id that is in no row.
  static constexpr uint32_t kUnknownAppId = 0xA35B8C28;

  explicit LegacyAppIdMapperImpl(std::span<const Row> rows);

  // The process's table.
  static const LegacyAppIdMapperImpl& Get();

  // The id of the first row whose text equals |app_id| exactly; else an
  // error is logged and kUnknownAppId returned.
  uint32_t Map(const std::string& app_id) const;

 private:
  std::span<const Row> rows_;
};

}  // namespace ondrel

#endif  // SERVICE_BASE_LEGACY_APP_ID_MAPPER_H_
