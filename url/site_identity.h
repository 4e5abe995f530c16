// Sites: origins reduced to their registrable domain, and the site context
// of cookies.

#ifndef URL_SITE_IDENTITY_H_
#define URL_SITE_IDENTITY_H_

#include "url/origin.h"

namespace url {

class SiteIdentity {
 public:
  // An opaque site.
  SiteIdentity();
  explicit SiteIdentity(const Origin& origin);

  // Builds a site from a received origin; false unless it already was one.
  static bool FromWire(const Origin& site_origin, SiteIdentity* out);

  const Origin& site_as_origin() const { return site_; }
  bool opaque() const { return site_.opaque(); }
  // Turns a "ws"/"wss" site into the "http"/"https" one.
  void WsToHttpScheme();

  bool operator==(const SiteIdentity& other) const {
    return site_ == other.site_;
  }
  bool operator<(const SiteIdentity& other) const {
    return site_ < other.site_;
  }

 private:
  Origin site_;
};

// The site of |origin|.
Origin SiteOf(const Origin& origin);

class CookieSiteContext {
 public:
  CookieSiteContext();
  explicit CookieSiteContext(const SiteIdentity& site);

  static bool FromWire(const SiteIdentity& site, bool schemefully_same,
                       CookieSiteContext* out);

  const SiteIdentity& site() const { return site_; }
  bool schemefully_same() const { return schemefully_same_; }

  bool operator==(const CookieSiteContext& other) const {
    return site_ == other.site_ && schemefully_same_ == other.schemefully_same_;
  }

 private:
  SiteIdentity site_;
  bool schemefully_same_ = false;
};

}  // namespace url

#endif  // URL_SITE_IDENTITY_H_
