/*
 * Loads a buffer file line by line through ParseLine and skips lines that are not records; if the
 * file cannot be opened, getline fails at once and the result is empty.
 */
#include "platform/device_log/device_log_reader.h"

#include <fstream>

namespace device_log {

std::vector<Record> ReadBuffer(int buffer_id) {
  std::vector<Record> records;
  std::ifstream file(BufferPath(buffer_id));
  std::string line;
  while (std::getline(file, line)) {
    if (std::optional<Record> record = ParseLine(line)) {
      records.push_back(std::move(*record));
    }
  }
  return records;
}

std::vector<std::string> ReadMessages(int buffer_id, int pid) {
  std::vector<std::string> messages;
  for (Record& record : ReadBuffer(buffer_id)) {
    if (record.pid == pid) messages.push_back(std::move(record.message));
  }
  return messages;
}

}  // namespace device_log
