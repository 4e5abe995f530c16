// url::SiteIdentity and url::CookieSiteContext on the wire; a received one
// must be buildable by their wire constructors.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_COOKIE_SITE_CONTEXT_MOJOM_TRAITS_H_
#define SERVICES_NETWORK_PUBLIC_CPP_COOKIE_SITE_CONTEXT_MOJOM_TRAITS_H_

#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "services/network/public/mojom/cookie_site_context.mojom.h"
#include "url/site_identity.h"

namespace mojo::internal {

// Converts the two site types to and from their Mojo structs. Sending reads the public accessors;
// receiving goes through FromWire, whose result decides whether the message is accepted. The
// context contains a site, so its mapping reuses the site's in both directions.
template <>
struct TypeMapping<url::SiteIdentity> {
  using Mojom = network::mojom::SiteIdentity;
  static StructPtr<Mojom> ToMojom(const url::SiteIdentity& value) {
    return Mojom::New(value.site_as_origin());
  }
  static bool FromMojom(Mojom&& mojom, url::SiteIdentity* out) {
    return url::SiteIdentity::FromWire(mojom.site_as_origin, out);
  }
};

template <>
struct TypeMapping<url::CookieSiteContext> {
  using Mojom = network::mojom::CookieSiteContext;
  static StructPtr<Mojom> ToMojom(const url::CookieSiteContext& value) {
    return Mojom::New(TypeMapping<url::SiteIdentity>::ToMojom(value.site()),
                      value.schemefully_same());
  }
  // The site is rebuilt first, and && stops at a failure: with a bad site the context's FromWire
  // is never called and |out| is left untouched.
  static bool FromMojom(Mojom&& mojom, url::CookieSiteContext* out) {
    // Only a holder for the rebuilt site; it is used once FromMojom has succeeded.
    url::SiteIdentity site;
    return TypeMapping<url::SiteIdentity>::FromMojom(std::move(*mojom.site),
                                                     &site) &&
           url::CookieSiteContext::FromWire(site, mojom.schemefully_same, out);
  }
};

}  // namespace mojo::internal

#endif  // SERVICES_NETWORK_PUBLIC_CPP_COOKIE_SITE_CONTEXT_MOJOM_TRAITS_H_
