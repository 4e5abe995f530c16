#include "net/cert/pem_block_reader.h"

#include "base/base64.h"
#include "base/strings/string_util.h"

namespace net {
namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN ";

}  // namespace

PemBlockReader::PemBlockReader() = default;
PemBlockReader::~PemBlockReader() = default;

void PemBlockReader::Init(std::string_view text,
                          const std::vector<std::string>& types) {
  text_ = text;
  position_ = 0;
  types_.clear();
  for (const std::string& name : types) {
    types_.push_back(
        {name, "-----BEGIN " + name + "-----", "-----END " + name + "-----"});
  }
}

bool PemBlockReader::Next() {
  while (position_ < text_.size()) {
    position_ = text_.find(kBeginMarker, position_);
    if (position_ == std::string_view::npos) {
      position_ = text_.size();
      return false;
    }
    bool matched = false;
    for (const BlockType& type : types_) {
      if (!base::StartsWith(text_.substr(position_), type.header)) {
        continue;
      }
      const size_t footer = text_.find(type.footer, position_);
      if (footer == std::string_view::npos) {
        position_ = text_.size();
        return false;
      }
      const size_t payload_start = position_ + type.header.size();
      const std::string payload = base::CollapseWhitespaceASCII(
          text_.substr(payload_start, footer - payload_start), true);
      position_ = footer + type.footer.size();
      if (base::Base64Decode(payload, &data_)) {
        block_type_ = type.name;
        return true;
      }
      matched = true;
      break;
    }
    if (!matched) {
      position_ += kBeginMarker.size() + 1;
    }
  }
  return false;
}

}  // namespace net
