// Test support: what a shared library file offers the dynamic loader.

#ifndef TEE_TEST_ELF_EXPORTS_H_
#define TEE_TEST_ELF_EXPORTS_H_

#include <optional>
#include <set>
#include <string>

namespace tee_test {

struct ElfExports {
  std::string soname;
  std::set<std::string> symbols;  // Defined global and weak dynamic symbols.
};

// Reads a 64-bit ELF shared library; nullopt when it is not one.
std::optional<ElfExports> ReadElfExports(const std::string& path);

}  // namespace tee_test

#endif  // TEE_TEST_ELF_EXPORTS_H_
