// Network values in pickles: what native structs of the network interfaces
// carry (a byte array holding a base::Pickle). One reader and one writer
// per value; a reader returns false for anything it cannot build, and then
// the whole message fails to deserialize. No reader logs.
//
// Conventions: enums travel as int32 and are refused outside their range;
// an optional value is a bool "present" and then the value; a list is an
// int32 count and then the elements, refused at or above a per-list limit.
// Memory for a list is reserved only for as many elements as the bytes
// left could hold, never by the count alone: a message of a few bytes may
// claim millions of elements.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_NETWORK_PARAM_TRAITS_H_
#define SERVICES_NETWORK_PUBLIC_CPP_NETWORK_PARAM_TRAITS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/pickle.h"
#include "net/base/host_and_port.h"
#include "net/base/proxy_endpoint.h"
#include "net/base/tagged_hash.h"
#include "net/http/response_headers.h"
#include "net/url_request/redirect_details.h"
#include "net/url_request/tls_connection_info.h"
#include "services/network/public/cpp/load_completion_status.h"
#include "url/origin.h"
#include "url/site_identity.h"
#include "url/url.h"

namespace network {

// List limits: a count at or above is refused.
inline constexpr int kMaxPickledStrings = 89478485;
inline constexpr int kMaxPickledHashes = 59652323;
inline constexpr int kMaxPickledTimestamps = 134217727;

// A response member carried as it came: a kind 0 to 3, a URL and
// optionally some lists.
struct ResponseNoteLists {
  std::vector<std::string> list_a;
  std::optional<std::string> text;
  std::vector<std::string> list_b;
  std::vector<std::string> list_c;

  bool operator==(const ResponseNoteLists& other) const = default;
};

struct ResponseNote {
  int32_t kind = 0;
  url::Url url;
  std::optional<ResponseNoteLists> lists;

  bool operator==(const ResponseNote& other) const = default;
};

void WriteToPickle(base::Pickle* pickle, const std::string& value);
bool ReadFromPickle(base::PickleIterator* iter, std::string* out);

// A URL's canonical text, within url::kMaxUrlChars; a URL that fails to read is left
// empty.
void WriteToPickle(base::Pickle* pickle, const url::Url& value);
bool ReadFromPickle(base::PickleIterator* iter, url::Url* out);

void WriteToPickle(base::Pickle* pickle, const url::Origin& value);
bool ReadFromPickle(base::PickleIterator* iter, url::Origin* out);

void WriteToPickle(base::Pickle* pickle, const url::SiteIdentity& value);
bool ReadFromPickle(base::PickleIterator* iter, url::SiteIdentity* out);

void WriteToPickle(base::Pickle* pickle, const url::CookieSiteContext& value);
bool ReadFromPickle(base::PickleIterator* iter, url::CookieSiteContext* out);

void WriteToPickle(base::Pickle* pickle, const net::HostAndPort& value);
bool ReadFromPickle(base::PickleIterator* iter, net::HostAndPort* out);

// The scheme as its bit value (any int32 is read); a host and port unless
// the scheme has none.
void WriteToPickle(base::Pickle* pickle, const net::ProxyEndpoint& value);
bool ReadFromPickle(base::PickleIterator* iter, net::ProxyEndpoint* out);

// Optional: null when absent; present but unreadable: empty headers.
void WriteToPickle(base::Pickle* pickle,
                   const base::scoped_refptr<net::ResponseHeaders>& value);
bool ReadFromPickle(base::PickleIterator* iter,
                    base::scoped_refptr<net::ResponseHeaders>* out);

// Optional certificate with its intermediates; one that does not parse
// fails the read. PrintableString names are taken as they are.
void WriteToPickle(base::Pickle* pickle,
                   const std::shared_ptr<const net::X509Certificate>& value);
bool ReadFromPickle(base::PickleIterator* iter,
                    std::shared_ptr<const net::X509Certificate>* out);

// Optional timestamp; one that does not read is kept as null.
void WriteToPickle(
    base::Pickle* pickle,
    const std::shared_ptr<const net::SignedCertificateTimestamp>& value);
bool ReadFromPickle(
    base::PickleIterator* iter,
    std::shared_ptr<const net::SignedCertificateTimestamp>* out);

// A timestamp and its status 0 to 5.
void WriteToPickle(base::Pickle* pickle,
                   const net::SignedCertificateTimestampAndStatus& value);
bool ReadFromPickle(base::PickleIterator* iter,
                    net::SignedCertificateTimestampAndStatus* out);

// "sha256/<base64>".
void WriteToPickle(base::Pickle* pickle, const net::TaggedHash& value);
bool ReadFromPickle(base::PickleIterator* iter, net::TaggedHash* out);

void WriteToPickle(base::Pickle* pickle, const net::RedirectDetails& value);
bool ReadFromPickle(base::PickleIterator* iter, net::RedirectDetails* out);

void WriteToPickle(base::Pickle* pickle, const LoadDetailStatus& value);
bool ReadFromPickle(base::PickleIterator* iter, LoadDetailStatus* out);

void WriteToPickle(base::Pickle* pickle, const net::TlsConnectionInfo& value);
bool ReadFromPickle(base::PickleIterator* iter, net::TlsConnectionInfo* out);

void WriteToPickle(base::Pickle* pickle, const LoadCompletionStatus& value);
bool ReadFromPickle(base::PickleIterator* iter, LoadCompletionStatus* out);

void WriteToPickle(base::Pickle* pickle, const ResponseNoteLists& value);
bool ReadFromPickle(base::PickleIterator* iter, ResponseNoteLists* out);

void WriteToPickle(base::Pickle* pickle, const ResponseNote& value);
bool ReadFromPickle(base::PickleIterator* iter, ResponseNote* out);

}  // namespace network

namespace mojo {

template <typename T>
struct PickleTraits;

// The values the network interfaces carry as native structs.
template <typename T>
struct NetworkPickleTraits {
  static void Write(base::Pickle* pickle, const T& value) {
    network::WriteToPickle(pickle, value);
  }
  static bool Read(base::PickleIterator* iter, T* out) {
    return network::ReadFromPickle(iter, out);
  }
};

template <>
struct PickleTraits<base::scoped_refptr<net::ResponseHeaders>>
    : NetworkPickleTraits<base::scoped_refptr<net::ResponseHeaders>> {};
template <>
struct PickleTraits<net::TlsConnectionInfo>
    : NetworkPickleTraits<net::TlsConnectionInfo> {};
template <>
struct PickleTraits<network::ResponseNote>
    : NetworkPickleTraits<network::ResponseNote> {};
template <>
struct PickleTraits<net::RedirectDetails>
    : NetworkPickleTraits<net::RedirectDetails> {};
template <>
struct PickleTraits<network::LoadCompletionStatus>
    : NetworkPickleTraits<network::LoadCompletionStatus> {};

}  // namespace mojo

#endif  // SERVICES_NETWORK_PUBLIC_CPP_NETWORK_PARAM_TRAITS_H_
