/*
 * Reduces an origin to its site: the same scheme, the registrable domain where there is one, and
 * the scheme's default port. SiteIdentity stores the result of SiteOf, and CookieSiteContext
 * further turns ws and wss sites into http and https. Both FromWire functions rebuild the value
 * and accept it only if nothing changed, leaving the output alone otherwise.
 */
#include "url/site_identity.h"

#include "base/metrics/histogram_functions.h"
#include "url/registry_controlled_domain.h"
#include "url/url_canon.h"

namespace url {

namespace {

// Whether canonicalising |host| leaves it as it is, even when it is broken.
bool IsCanonicalHostForm(const std::string& host) {
  std::string canon;
  CanonHostText(host, &canon);
  return canon == host;
}

}  // namespace

Origin SiteOf(const Origin& origin) {
  if (origin.opaque()) {
    return origin;
  }
  std::string host = origin.host();
  SchemeKind kind;
  const bool has_host_and_port =
      LookupSchemeKind(origin.scheme(), &kind) &&
      (kind == SchemeKind::kHostPortUserInformation ||
       kind == SchemeKind::kHostPort);
  if (origin.scheme() == kFileScheme || has_host_and_port) {
    std::string domain =
        RegistrableDomain(origin.host(), PrivateRegistryFilter::kInclude);
    bool safe = true;
    // Only a domain that was cut from a longer host needs this check. If it would change when
    // canonicalised, the full host is kept and false is recorded.
    if (!domain.empty() && domain != origin.host() &&
        !IsCanonicalHostForm(domain)) {
      domain.clear();
      safe = false;
    }
    base::UmaHistogramBoolean("Net.SiteDomainIsSafe", safe);
    if (!domain.empty()) {
      host = domain;
    }
  }
  const int default_port = SchemeDefaultPort(origin.scheme());
  // The origin's own port is dropped, so https on 1234 becomes 443; a scheme without a default
  // gets 0.
  const uint16_t port =
      default_port < 0 ? 0 : static_cast<uint16_t>(default_port);
  return Origin::FromCanonicalTuple(origin.scheme(), host, port);
}

SiteIdentity::SiteIdentity() = default;

SiteIdentity::SiteIdentity(const Origin& origin) : site_(SiteOf(origin)) {}

bool SiteIdentity::FromWire(const Origin& site_origin, SiteIdentity* out) {
  SiteIdentity site(site_origin);
  // SiteOf leaves a true site unchanged, so any difference, such as an extra label or port 8443,
  // shows that the input was not one.
  if (site.site_ != site_origin) {
    return false;
  }
  *out = site;
  return true;
}

void SiteIdentity::WsToHttpScheme() {
  const std::string& scheme = site_.scheme();
  const char* replacement = nullptr;
  if (scheme == kWsScheme) {
    replacement = kHttpScheme;
  } else if (scheme == kWssScheme) {
    replacement = kHttpsScheme;
  }
  if (!replacement) {
    return;
  }
  Replacements replacements;
  replacements.SetScheme(replacement);
  Url url = site_.GetURL().WithReplacedParts(replacements);
  // The site is computed anew so that its port is again the default of the new scheme.
  site_ = SiteOf(Origin::Create(url));
}

CookieSiteContext::CookieSiteContext() = default;

CookieSiteContext::CookieSiteContext(const SiteIdentity& site)
    : site_(site), schemefully_same_(!site.opaque()) {
  site_.WsToHttpScheme();
}

bool CookieSiteContext::FromWire(const SiteIdentity& site,
                                 bool schemefully_same,
                                 CookieSiteContext* out) {
  CookieSiteContext context(site);
  // A ws or wss site was converted by the constructor, so it fails this comparison.
  if (!(context.site_ == site)) {
    return false;
  }
  *out = context;
  // Replaces the flag that the constructor derived from the site.
  out->schemefully_same_ = schemefully_same;
  return true;
}

}  // namespace url
