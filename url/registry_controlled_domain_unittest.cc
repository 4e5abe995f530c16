/*
 * Checks registrable domains and registry lengths against the built-in suffix rules. Direct cases
 * cover the filters, dots, IP literals and special rules. A longer table then runs the public
 * suffix list's rows through CanonicalHost on both sides, and a last table pins the rows where the
 * answer differs. An empty result means that the host has no registrable domain. The expectations
 * depend on the contents of the built-in list, so a change to its rules can change them.
 */
#include "url/registry_controlled_domain.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "url/url.h"

namespace url {
namespace {

// Hosts reach the lookup in canonical form, as they do from a Url.
std::string CanonicalHost(const char* text) {
  // The detour through a Url lowercases the host and turns non-ASCII labels into their "xn--"
  // form, the form in which the lookup can match them, since it stops at bytes of 0x80 and above.
  return std::string(Url(std::string("http://") + text + "/").host());
}

// A trailing dot survives, so "example.com." stays as it is. "foo.example.unlisted" yields nothing
// because RegistrableDomain leaves unlisted registries out. With private rules excluded,
// "a.b.github.io" falls back to the rule "io", and the domain becomes "github.io" instead of
// "b.github.io".
TEST(RegistryControlledDomainTest, RegistrableDomains) {
  struct Case {
    const char* host;
    PrivateRegistryFilter filter;
    const char* domain;
  };
  const Case cases[] = {
      {"www.example.co.uk", PrivateRegistryFilter::kInclude, "example.co.uk"},
      {"co.uk", PrivateRegistryFilter::kInclude, ""},
      {"example.com.", PrivateRegistryFilter::kInclude, "example.com."},
      {"localhost", PrivateRegistryFilter::kInclude, ""},
      {"192.168.0.1", PrivateRegistryFilter::kInclude, ""},
      {"[::1]", PrivateRegistryFilter::kInclude, ""},
      {"", PrivateRegistryFilter::kInclude, ""},
      {"foo.example.unlisted", PrivateRegistryFilter::kInclude, ""},
      // "github.io" is a rule of the private section.
      {"a.b.github.io", PrivateRegistryFilter::kInclude, "b.github.io"},
      {"a.b.github.io", PrivateRegistryFilter::kExclude, "github.io"},
      {"www.city.kawasaki.jp", PrivateRegistryFilter::kInclude,
       "city.kawasaki.jp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RegistrableDomain(c.host, c.filter), c.domain) << c.host;
  }
}

TEST(RegistryControlledDomainTest, RegistrySuffixLength) {
  const auto kInclude = UnknownRegistryFilter::kInclude;
  const auto kExclude = UnknownRegistryFilter::kExclude;
  const auto kPrivate = PrivateRegistryFilter::kInclude;
  // An empty host gives npos, which keeps it apart from the 0 of a host without a registry.
  EXPECT_EQ(RegistrySuffixLength("", kInclude, kPrivate),
            std::string::npos);
  // 0 even though "com" is a rule, because a host that is a single label is never looked up.
  EXPECT_EQ(RegistrySuffixLength("com", kInclude, kPrivate), 0u);
  EXPECT_EQ(RegistrySuffixLength("a.co.uk", kExclude, kPrivate), 5u);
  // The trailing dot is counted, so 5 for "co.uk" becomes 6 and the length still measures from the
  // end of the given host.
  EXPECT_EQ(RegistrySuffixLength("a.co.uk.", kExclude, kPrivate), 6u);
  EXPECT_EQ(RegistrySuffixLength("a.b.unlisted", kExclude, kPrivate), 0u);
  // The same host as above, with the other filter: the last label "unlisted" now counts as the
  // registry, which is 8 characters.
  EXPECT_EQ(RegistrySuffixLength("a.b.unlisted", kInclude, kPrivate), 8u);
  // "*.ck" with the exception "!www.ck".
  EXPECT_EQ(RegistrySuffixLength("a.b.ck", kExclude, kPrivate), 4u);
  // Here the wildcard registry is the whole host and still reports its length, unlike a host equal
  // to a plain rule such as "co.uk", which gives 0.
  EXPECT_EQ(RegistrySuffixLength("b.ck", kExclude, kPrivate), 4u);
  EXPECT_EQ(RegistrySuffixLength("ck", kExclude, kPrivate), 0u);
  // The exception is the longer match and so wins over the wildcard; dropping its leftmost label
  // leaves "ck".
  EXPECT_EQ(RegistrySuffixLength("www.ck", kExclude, kPrivate), 2u);
}

// Rows of the public suffix list's own test file. The filter includes
// private rules, and unlisted top-level names are not registries here.
TEST(RegistryControlledDomainTest, PublicSuffixListRows) {
  struct Row {
    const char* host;
    const char* domain;  // nullptr: none.
  };
  const Row rows[] = {
      {nullptr, nullptr},
      {"COM", nullptr},
      {"example.COM", "example.com"},
      {"WwW.example.COM", "example.com"},
      {".com", nullptr},
      {".example", nullptr},
      {".example.example", nullptr},
      {"example", nullptr},
      {"biz", nullptr},
      {"domain.biz", "domain.biz"},
      {"b.domain.biz", "domain.biz"},
      {"a.b.domain.biz", "domain.biz"},
      {"com", nullptr},
      {"example.com", "example.com"},
      {"b.example.com", "example.com"},
      {"a.b.example.com", "example.com"},
      {"uk.com", nullptr},
      {"example.uk.com", "example.uk.com"},
      {"b.example.uk.com", "example.uk.com"},
      {"a.b.example.uk.com", "example.uk.com"},
      {"test.ac", "test.ac"},
      {"mm", nullptr},
      {"c.mm", nullptr},
      {"b.c.mm", "b.c.mm"},
      {"a.b.c.mm", "b.c.mm"},
      {"jp", nullptr},
      {"test.jp", "test.jp"},
      {"www.test.jp", "test.jp"},
      {"ac.jp", nullptr},
      {"test.ac.jp", "test.ac.jp"},
      {"www.test.ac.jp", "test.ac.jp"},
      {"kyoto.jp", nullptr},
      {"test.kyoto.jp", "test.kyoto.jp"},
      {"ide.kyoto.jp", nullptr},
      {"b.ide.kyoto.jp", "b.ide.kyoto.jp"},
      {"a.b.ide.kyoto.jp", "b.ide.kyoto.jp"},
      {"c.kobe.jp", nullptr},
      {"b.c.kobe.jp", "b.c.kobe.jp"},
      {"a.b.c.kobe.jp", "b.c.kobe.jp"},
      {"city.kobe.jp", "city.kobe.jp"},
      {"www.city.kobe.jp", "city.kobe.jp"},
      {"ck", nullptr},
      {"test.ck", nullptr},
      {"b.test.ck", "b.test.ck"},
      {"a.b.test.ck", "b.test.ck"},
      {"www.ck", "www.ck"},
      {"www.www.ck", "www.ck"},
      {"us", nullptr},
      {"test.us", "test.us"},
      {"www.test.us", "test.us"},
      {"ak.us", nullptr},
      {"test.ak.us", "test.ak.us"},
      {"www.test.ak.us", "test.ak.us"},
      {"k12.ak.us", nullptr},
      {"test.k12.ak.us", "test.k12.ak.us"},
      {"www.test.k12.ak.us", "test.k12.ak.us"},
      {"\xe9\xa3\x9f\xe7\x8b\xae.com.cn", "\xe9\xa3\x9f\xe7\x8b\xae.com.cn"},
      {"\xe9\xa3\x9f\xe7\x8b\xae.\xe5\x85\xac\xe5\x8f\xb8.cn", "\xe9\xa3\x9f\xe7\x8b\xae.\xe5\x85\xac\xe5\x8f\xb8.cn"},
      {"www.\xe9\xa3\x9f\xe7\x8b\xae.\xe5\x85\xac\xe5\x8f\xb8.cn", "\xe9\xa3\x9f\xe7\x8b\xae.\xe5\x85\xac\xe5\x8f\xb8.cn"},
      {"shishi.\xe5\x85\xac\xe5\x8f\xb8.cn", "shishi.\xe5\x85\xac\xe5\x8f\xb8.cn"},
      {"\xe5\x85\xac\xe5\x8f\xb8.cn", nullptr},
      {"\xe9\xa3\x9f\xe7\x8b\xae.\xe4\xb8\xad\xe5\x9b\xbd", "\xe9\xa3\x9f\xe7\x8b\xae.\xe4\xb8\xad\xe5\x9b\xbd"},
      {"www.\xe9\xa3\x9f\xe7\x8b\xae.\xe4\xb8\xad\xe5\x9b\xbd", "\xe9\xa3\x9f\xe7\x8b\xae.\xe4\xb8\xad\xe5\x9b\xbd"},
      {"shishi.\xe4\xb8\xad\xe5\x9b\xbd", "shishi.\xe4\xb8\xad\xe5\x9b\xbd"},
      {"\xe4\xb8\xad\xe5\x9b\xbd", nullptr},
      {"xn--85x722f.com.cn", "xn--85x722f.com.cn"},
      {"xn--85x722f.xn--55qx5d.cn", "xn--85x722f.xn--55qx5d.cn"},
      {"www.xn--85x722f.xn--55qx5d.cn", "xn--85x722f.xn--55qx5d.cn"},
      {"shishi.xn--55qx5d.cn", "shishi.xn--55qx5d.cn"},
      {"xn--55qx5d.cn", nullptr},
      {"xn--85x722f.xn--fiqs8s", "xn--85x722f.xn--fiqs8s"},
      {"www.xn--85x722f.xn--fiqs8s", "xn--85x722f.xn--fiqs8s"},
      {"shishi.xn--fiqs8s", "shishi.xn--fiqs8s"},
      {"xn--fiqs8s", nullptr},  };
  for (const auto& row : rows) {
    // The null row has no text to build a host from, and constructing a string from a null pointer
    // is undefined, so it is skipped.
    if (!row.host) {
      continue;
    }
    const std::string host = CanonicalHost(row.host);
    // The expected domain is canonicalised as well, so rows written in UTF-8 compare equal to the
    // lookup's "xn--" output. A null domain becomes the empty string that RegistrableDomain
    // returns for none.
    const std::string expected = row.domain ? CanonicalHost(row.domain) : "";
    EXPECT_EQ(RegistrableDomain(host, PrivateRegistryFilter::kInclude),
              expected)
        << row.host;
  }
}

// Rows of the list's test file where this lookup answers otherwise, with
// the reason. Unlisted top-level names: the list's test file applies an
// implicit "*" rule, while registrable domains here leave unlisted
// registries out. Leading dot: the lookup skips leading dots and the domain
// is the label left of the registry, so the empty label is not reached.
TEST(RegistryControlledDomainTest, DifferencesFromPublicSuffixListRows) {
  // These hosts are already lowercase ASCII and go to the lookup directly. For ".example.com" the
  // registry begins at 9; searching back from 7 finds the dot at 0, and the text after it is
  // "example.com".
  const std::pair<const char*, const char*> rows[] = {
      {".example.com", "example.com"},  // The list's test file: none.
      {"example.example", ""},          // The list's test file: itself.
      {"b.example.example", ""},        // The list's: example.example.
      {"a.b.example.example", ""},      // The list's: example.example.
  };
  for (const auto& [host, domain] : rows) {
    // If one of these rows starts to fail, the lookup has changed its handling of leading dots or
    // unlisted registries, or the built-in list now has a rule for the name.
    EXPECT_EQ(RegistrableDomain(host, PrivateRegistryFilter::kInclude),
              domain)
        << host;
  }
}

}  // namespace
}  // namespace url
