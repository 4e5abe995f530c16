// Registrable domains ("example.co.uk" for "www.example.co.uk") from the
// built-in public-suffix rules.

#ifndef URL_REGISTRY_CONTROLLED_DOMAIN_H_
#define URL_REGISTRY_CONTROLLED_DOMAIN_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace url {

enum class UnknownRegistryFilter { kExclude, kInclude };
enum class PrivateRegistryFilter { kExclude, kInclude };

// The registrable domain of a canonical host: the registry plus one label.
// Empty for IP literals, single labels and hosts that are registries.
std::string RegistrableDomain(std::string_view host,
                              PrivateRegistryFilter private_filter);

// The length of the registry at the end of |host| (a trailing dot counts
// in), 0 when there is none, npos for an empty host.
size_t RegistrySuffixLength(std::string_view host,
                            UnknownRegistryFilter unknown_filter,
                            PrivateRegistryFilter private_filter);

}  // namespace url

#endif  // URL_REGISTRY_CONTROLLED_DOMAIN_H_
