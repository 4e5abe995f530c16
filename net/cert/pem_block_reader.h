// Walks the PEM blocks of a text, returning the decoded data of blocks of
// the allowed types in order.

#ifndef NET_CERT_PEM_BLOCK_READER_H_
#define NET_CERT_PEM_BLOCK_READER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace net {

class PemBlockReader {
 public:
  PemBlockReader();
  ~PemBlockReader();

  // |text| must outlive the reader.
  void Init(std::string_view text, const std::vector<std::string>& types);

  // The next block of an allowed type whose payload decodes; false at the
  // end. A header without its footer ends the walk.
  bool Next();

  const std::string& block_type() const { return block_type_; }
  const std::string& data() const { return data_; }

 private:
  struct BlockType {
    std::string name;
    std::string header;
    std::string footer;
  };

  std::string_view text_;
  size_t position_ = 0;
  std::vector<BlockType> types_;
  std::string block_type_;
  std::string data_;
};

}  // namespace net

#endif  // NET_CERT_PEM_BLOCK_READER_H_
