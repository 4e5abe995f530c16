// ResourceHandle: a source of numbered resources (byte strings), such as a
// resource pack file.

#ifndef UI_RESOURCE_RESOURCE_HANDLE_H_
#define UI_RESOURCE_RESOURCE_HANDLE_H_

#include <cstdint>
#include <string_view>

#include "base/memory/ref_counted_memory.h"
#include "base/memory/scoped_refptr.h"

namespace ondrel::ui {

class ResourceHandle {
 public:
  // How localized text in the pack is encoded (raw reads ignore it).
  enum TextEncodingType : uint8_t { BINARY = 0, UTF8 = 1, UTF16 = 2 };

  virtual ~ResourceHandle() = default;

  virtual bool HasResource(uint16_t resource_id) const = 0;
  // A view of the resource's bytes, valid while the handle lives.
  virtual bool GetResource(uint16_t resource_id,
                           std::string_view* data) const = 0;
  // The same bytes shared (not owned), or null.
  virtual base::scoped_refptr<base::RefCountedStaticMemory> GetStaticMemory(
      uint16_t resource_id) const = 0;
  virtual TextEncodingType text_encoding() const = 0;
  virtual int scale_factor() const = 0;
};

}  // namespace ondrel::ui

#endif  // UI_RESOURCE_RESOURCE_HANDLE_H_
