// Reads and writes of device properties. Normally they go to the device
// property service; a process can switch once to a private in-memory table
// so that code using properties runs without the service (tests, tools).

#ifndef SERVICE_BASE_SYSTEM_PROPERTY_H_
#define SERVICE_BASE_SYSTEM_PROPERTY_H_

#include <string>

namespace ondrel {

// The value of |key|; empty when it is not set or cannot be read (the
// latter logs an error).
std::string GetSystemProperty(const std::string& key);

// Sets |key| to |value| and returns the service's result: 0, or negative on
// failure (logged with the key and the error number).
int SetSystemProperty(const std::string& key, const std::string& value);

// Clears the in-memory table and uses it from now on, for the rest of the
// process. The table has no lock: use it from one sequence only.
void UseInMemorySystemProperties();

}  // namespace ondrel

#endif  // SERVICE_BASE_SYSTEM_PROPERTY_H_
