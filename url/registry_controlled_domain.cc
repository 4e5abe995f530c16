/*
 * Splits a host into its registry and the one label before it. RegistrySuffixLength trims dots,
 * looks up the longest rule and adjusts the length for exception and wildcard rules.
 * RegistrableDomain rules out IP literals first, then extends that registry leftwards by one
 * label, leaving unlisted registries out.
 */
#include "url/registry_controlled_domain.h"

#include "url/public_suffix_graph.h"
#include "url/url_canon.h"

namespace url {

namespace {

bool IsIpLiteral(std::string_view host) {
  std::string scratch;
  CanonOutput out(&scratch);
  out.Append(host);
  CanonHostInfo info;
  CanonIpLiteral(out.view(), Component(0, static_cast<int32_t>(host.size())),
                 &out, &info);
  return info.family == HostFamily::kIPv4 || info.family == HostFamily::kIPv6;
}

}  // namespace

size_t RegistrySuffixLength(std::string_view host,
                            UnknownRegistryFilter unknown_filter,
                            PrivateRegistryFilter private_filter) {
  if (host.empty()) {
    return std::string_view::npos;
  }
  // Leading dots and one trailing dot are no part of the lookup.
  std::string_view trimmed = host;
  while (!trimmed.empty() && trimmed.front() == '.') {
    trimmed.remove_prefix(1);
  }
  const bool trailing_dot = !trimmed.empty() && trimmed.back() == '.';
  if (trailing_dot) {
    trimmed.remove_suffix(1);
  }
  // A single label yields 0 before any lookup, even if it is itself a rule such as "com".
  if (trimmed.find('.') == std::string_view::npos) {
    return 0;
  }
  size_t suffix = 0;
  const int flags = LookupLongestSuffix(
      PublicSuffixGraph(), trimmed,
      private_filter == PrivateRegistryFilter::kInclude, &suffix);
  size_t length;
  if (flags < 0) {
    // With unlisted names included, the last label counts: in "a.b.unlisted" that is 12 - 3 - 1 =
    // 8.
    length = unknown_filter == UnknownRegistryFilter::kInclude
                 ? trimmed.size() - trimmed.rfind('.') - 1
                 : 0;
  } else if (flags & kSuffixException) {
    // "!www.ck": the registry is "ck".
    std::string_view rule = trimmed.substr(trimmed.size() - suffix);
    size_t dot = rule.find('.');
    length = dot == std::string_view::npos ? 0 : rule.size() - dot - 1;
  } else if (flags & kSuffixWildcard) {
    // "*.ck": the registry takes one more label.
    if (suffix == trimmed.size()) {
      length = 0;
    } else {
      // The search starts at the last character of the extra label. For "a.b.ck" it starts at 2
      // and finds the dot at 1, giving 4. Trimming leading dots guarantees a character there, so
      // the subtraction cannot wrap.
      size_t dot = trimmed.rfind('.', trimmed.size() - suffix - 2);
      length = dot == std::string_view::npos ? trimmed.size()
                                             : trimmed.size() - dot - 1;
    }
  } else {
    length = suffix == trimmed.size() ? 0 : suffix;
  }
  if (length != 0 && trailing_dot) {
    ++length;
  }
  return length;
}

std::string RegistrableDomain(std::string_view host,
                              PrivateRegistryFilter private_filter) {
  if (host.empty() || IsIpLiteral(host)) {
    return std::string();
  }
  const size_t registry = RegistrySuffixLength(
      host, UnknownRegistryFilter::kExclude, private_filter);
  // The 2 stands for a dot and at least one character before the registry.
  if (registry == 0 || registry == std::string_view::npos ||
      registry + 2 > host.size()) {
    return std::string();
  }
  const size_t registry_begin = host.size() - registry;
  // The label left of the registry starts after the '.' before it.
  const size_t dot = host.rfind('.', registry_begin - 2);
  if (dot == std::string_view::npos) {
    return std::string(host);
  }
  return std::string(host.substr(dot + 1));
}

}  // namespace url
