/*
 * Turns network values into base::Pickle bytes and back through paired WriteToPickle and
 * ReadFromPickle overloads, where a composite value calls the overloads of its members: a
 * completion status pulls in TLS details, which pull in certificates, timestamps and hashes. The
 * bytes carry no tags or field names, so a reader must take fields in the same order and widths as
 * its writer; change both sides together. The readers share one PickleIterator as their cursor and
 * chain reads with short-circuit tests, so the first failure ends the chain. By then the cursor
 * has moved and |out| may be partly filled, so use |out| only after true.
 */
#include "services/network/public/cpp/network_param_traits.h"

#include <algorithm>
#include <utility>

#include "base/base64.h"
#include "base/unguessable_token.h"
#include "net/cert/cert_buffer.h"
#include "net/cert/signed_certificate_timestamp.h"
#include "net/cert/x509_certificate.h"
#include "url/mojom/origin_mojom_traits.h"
#include "url/mojom/url_mojom_traits.h"

namespace network {
namespace {

// Smallest pickled form of a list element, for bounding reservations: a
// string is at least its length, a timestamp pair a bool and an int.
constexpr size_t kMinStringBytes = 4;
constexpr size_t kMinTimestampBytes = 8;

// |max| is inclusive: with 7, the values 0 to 7 pass while -1 and 8 are refused. |out| is written
// only on success, but a refused value has still been consumed from the iterator.
bool ReadEnum(base::PickleIterator* iter, int max, int32_t* out) {
  int value;
  if (!iter->ReadInt(&value) || value < 0 || value > max)
    return false;
  *out = value;
  return true;
}

// The call inside is resolved by the type of T. Types from std or net do not bring namespace
// network into the lookup, so their overloads must be declared before these templates, as the
// header does.
template <typename T>
void WriteOptional(base::Pickle* pickle, const std::optional<T>& value) {
  pickle->WriteBool(value.has_value());
  if (value)
    WriteToPickle(pickle, *value);
}

// Assigns |out| only when the value is present.
template <typename T>
bool ReadOptional(base::PickleIterator* iter, std::optional<T>* out) {
  bool present;
  if (!iter->ReadBool(&present))
    return false;
  if (!present)
    return true;
  // Read into a local first, so a value that breaks off half way never reaches |out|.
  T value;
  if (!ReadFromPickle(iter, &value))
    return false;
  *out = std::move(value);
  return true;
}

template <typename T>
void WriteList(base::Pickle* pickle, const std::vector<T>& values) {
  // The count goes ahead of the elements because ReadList needs it for both its reservation and
  // its loop.
  pickle->WriteInt(static_cast<int>(values.size()));
  for (const T& value : values)
    WriteToPickle(pickle, value);
}

// Refuses a count at or above |max_count|; reserves no more elements than
// the bytes left can hold at |min_bytes| each; stops at the first element
// that fails.
template <typename T>
bool ReadList(base::PickleIterator* iter, int max_count, size_t min_bytes,
              std::vector<T>* out) {
  int count;
  // The negative test must come before the conversion to size_t below, where -1 would turn into a
  // huge count.
  if (!iter->ReadInt(&count) || count < 0 || count >= max_count)
    return false;
  out->clear();
  // A claimed count of 1,000,000 with 40 bytes left and |min_bytes| 4 reserves 10 elements; the
  // loop then fails once the bytes run out. |min_bytes| must not be zero, and setting it too high
  // only costs regrowth, since push_back still extends the vector.
  out->reserve(std::min<size_t>(count, iter->RemainingBytes() / min_bytes));
  for (int i = 0; i < count; ++i) {
    T value;
    if (!ReadFromPickle(iter, &value))
      return false;
    out->push_back(std::move(value));
  }
  return true;
}

}  // namespace

// A plain string needs its own overload pair so that the list and optional templates can treat it
// like any other element.
void WriteToPickle(base::Pickle* pickle, const std::string& value) {
  pickle->WriteString(value);
}
bool ReadFromPickle(base::PickleIterator* iter, std::string* out) {
  return iter->ReadString(out);
}

// ------------------------------------------------------------- URLs

void WriteToPickle(base::Pickle* pickle, const url::Url& value) {
  pickle->WriteString(url::UrlTextForWire(value));
}

bool ReadFromPickle(base::PickleIterator* iter, url::Url* out) {
  std::string text;
  // Both a missing string and a text that UrlFromWire refuses end here, and the reset drops
  // whatever |out| held before the call.
  if (!iter->ReadString(&text) || !url::UrlFromWire(text, out)) {
    *out = url::Url();
    return false;
  }
  return true;
}

// Scheme, host and port are written whether or not there is a nonce. The nonce follows behind its
// own bool as two 64-bit halves, high half first.
void WriteToPickle(base::Pickle* pickle, const url::Origin& value) {
  const url::OriginTuple& tuple = value.tuple_or_precursor();
  pickle->WriteString(tuple.scheme());
  pickle->WriteString(tuple.host());
  pickle->WriteUInt16(tuple.port());
  std::optional<base::UnguessableToken> nonce = value.NonceForWire();
  pickle->WriteBool(nonce.has_value());
  if (nonce) {
    pickle->WriteUInt64(nonce->GetHighForSerialization());
    pickle->WriteUInt64(nonce->GetLowForSerialization());
  }
}

bool ReadFromPickle(base::PickleIterator* iter, url::Origin* out) {
  std::string scheme, host;
  uint16_t port;
  bool has_nonce;
  if (!iter->ReadString(&scheme) || !iter->ReadString(&host) ||
      !iter->ReadUInt16(&port) || !iter->ReadBool(&has_nonce)) {
    return false;
  }
  std::optional<base::UnguessableToken> nonce;
  if (has_nonce) {
    uint64_t high, low;
    if (!iter->ReadUInt64(&high) || !iter->ReadUInt64(&low))
      return false;
    nonce = base::UnguessableToken::Deserialize(high, low);
    // Without this test a nonce marked present but holding zeros would reach OriginFromWire as
    // nullopt, exactly like an origin that was sent with no nonce.
    if (!nonce)
      return false;  // Both halves zero.
  }
  // The parts have only been read so far; whether they form an origin is decided here, and a
  // refusal fails the read.
  return url::OriginFromWire(scheme, host, port, nonce, out);
}

void WriteToPickle(base::Pickle* pickle, const url::SiteIdentity& value) {
  WriteToPickle(pickle, value.site_as_origin());
}

// A site has no wire form of its own: it travels as an origin and passes two checks, the origin
// reader's and then FromWire's.
bool ReadFromPickle(base::PickleIterator* iter, url::SiteIdentity* out) {
  url::Origin origin;
  return ReadFromPickle(iter, &origin) &&
         url::SiteIdentity::FromWire(origin, out);
}

void WriteToPickle(base::Pickle* pickle, const url::CookieSiteContext& value) {
  WriteToPickle(pickle, value.site());
  pickle->WriteBool(value.schemefully_same());
}

bool ReadFromPickle(base::PickleIterator* iter, url::CookieSiteContext* out) {
  url::SiteIdentity site;
  bool schemefully_same;
  // The order of the tests matters: |schemefully_same| has no value until ReadBool succeeds, and
  // && keeps FromWire from running before that.
  return ReadFromPickle(iter, &site) && iter->ReadBool(&schemefully_same) &&
         url::CookieSiteContext::FromWire(site, schemefully_same, out);
}

// ------------------------------------------------------------- hosts

void WriteToPickle(base::Pickle* pickle, const net::HostAndPort& value) {
  pickle->WriteString(value.host);
  pickle->WriteUInt16(value.port);
}

// Fills |out| directly, so a missing port leaves the new host beside the old port.
bool ReadFromPickle(base::PickleIterator* iter, net::HostAndPort* out) {
  return iter->ReadString(&out->host) && iter->ReadUInt16(&out->port);
}

void WriteToPickle(base::Pickle* pickle, const net::ProxyEndpoint& value) {
  pickle->WriteInt(value.scheme());
  // No bool says whether a host and port follow; the scheme alone decides. The reader must test
  // the same two schemes, or the fields after the proxy would be read from the wrong place.
  if (value.scheme() != net::ProxyEndpoint::kSchemeInvalid &&
      value.scheme() != net::ProxyEndpoint::kSchemeDirect) {
    WriteToPickle(pickle, value.host_and_port());
  }
}

bool ReadFromPickle(base::PickleIterator* iter, net::ProxyEndpoint* out) {
  int scheme;
  if (!iter->ReadInt(&scheme))
    return false;
  net::HostAndPort host_and_port;
  // For the two schemes without a host, && stops before the nested read: no bytes are consumed and
  // the endpoint is built with a default HostAndPort.
  if (scheme != net::ProxyEndpoint::kSchemeInvalid &&
      scheme != net::ProxyEndpoint::kSchemeDirect &&
      !ReadFromPickle(iter, &host_and_port)) {
    return false;
  }
  *out = net::ProxyEndpoint(scheme, host_and_port);
  return true;
}

// ------------------------------------------------------------- headers

void WriteToPickle(base::Pickle* pickle,
                   const base::scoped_refptr<net::ResponseHeaders>& value) {
  pickle->WriteBool(value != nullptr);
  if (value)
    pickle->WriteString(value->raw_headers());
}

bool ReadFromPickle(base::PickleIterator* iter,
                    base::scoped_refptr<net::ResponseHeaders>* out) {
  bool present;
  if (!iter->ReadBool(&present))
    return false;
  // Null headers and empty headers stay distinct: null comes only from a false presence bool.
  if (!present) {
    *out = nullptr;
    return true;
  }
  // The headers' own pickled form: an unreadable string leaves them empty
  // rather than failing the message.
  *out = base::MakeRefCounted<net::ResponseHeaders>(iter);
  return true;
}

// ------------------------------------------------------------- certificates

namespace {

// The records hold shared pointers; the certificate code hands out
// reference-counted ones. The shared pointer keeps one reference.
template <typename T>
std::shared_ptr<const T> Share(base::scoped_refptr<T> value) {
  // Taken before the move below, which leaves |value| null.
  T* raw = value.get();
  // The deleter owns the reference and frees nothing itself. It clears the reference when the last
  // shared pointer goes; leaving that to the deleter's own destruction would let a remaining
  // weak_ptr keep the object alive, since the deleter lives in the control block. The lambda is
  // mutable because it assigns to its capture.
  return std::shared_ptr<const T>(
      raw, [reference = std::move(value)](const T*) mutable {
        reference = nullptr;
      });
}

// WriteData puts the length ahead of the bytes, so certificates can follow one another without a
// separator.
void WriteDer(base::Pickle* pickle, const CRYPTO_BUFFER* buffer) {
  net::DerSpan der = net::CertBufferBytes(buffer);
  pickle->WriteData(std::span<const uint8_t>(der.data(), der.size()));
}

}  // namespace

void WriteToPickle(base::Pickle* pickle,
                   const std::shared_ptr<const net::X509Certificate>& value) {
  pickle->WriteBool(value != nullptr);
  if (!value)
    return;
  // The count includes the certificate itself: with two intermediates it is 3, followed by three
  // DER blocks, the leaf first.
  pickle->WriteInt(static_cast<int>(1 + value->intermediates().size()));
  WriteDer(pickle, value->cert_buffer());
  for (const net::CertBufferRef& intermediate : value->intermediates())
    WriteDer(pickle, intermediate.get());
}

bool ReadFromPickle(base::PickleIterator* iter,
                    std::shared_ptr<const net::X509Certificate>* out) {
  bool present;
  if (!iter->ReadBool(&present))
    return false;
  if (!present) {
    *out = nullptr;
    return true;
  }
  // Names are copied as they are: a PrintableString holding, say, '&'
  // must not make a whole status or TLS report unreadable.
  base::scoped_refptr<net::X509Certificate> certificate =
      net::X509Certificate::CreateFromPickle(iter,
                                             net::PrintableStringMode::kRaw);
  // Stricter than the timestamp reader below: a certificate that is present but cannot be built
  // fails the read instead of becoming null.
  if (!certificate)
    return false;
  *out = Share(std::move(certificate));
  return true;
}

void WriteToPickle(
    base::Pickle* pickle,
    const std::shared_ptr<const net::SignedCertificateTimestamp>& value) {
  pickle->WriteBool(value != nullptr);
  if (!value)
    return;
  // These fields are read back by SignedCertificateTimestamp::CreateFromPickle, so their order and
  // widths must follow what it expects.
  pickle->WriteUInt32(value->version);
  pickle->WriteString(value->log_id);
  pickle->WriteUInt64(value->timestamp);
  pickle->WriteString(value->extensions);
  pickle->WriteUInt32(value->hash_algorithm);
  pickle->WriteUInt32(value->signature_algorithm);
  pickle->WriteString(value->signature_data);
  pickle->WriteUInt32(value->origin);
  pickle->WriteString(value->log_description);
}

bool ReadFromPickle(
    base::PickleIterator* iter,
    std::shared_ptr<const net::SignedCertificateTimestamp>* out) {
  bool present;
  if (!iter->ReadBool(&present))
    return false;
  *out = nullptr;
  // |out| is already null here, so an absent timestamp and an unreadable one give the same result;
  // only a missing presence bool fails.
  if (present) {
    base::scoped_refptr<net::SignedCertificateTimestamp> timestamp =
        net::SignedCertificateTimestamp::CreateFromPickle(iter);
    if (timestamp)
      *out = Share(std::move(timestamp));
  }
  return true;
}

// The prefix is 7 characters and base64 turns 32 bytes into 44, so a 32-byte hash travels as a
// string of 51 characters.
void WriteToPickle(base::Pickle* pickle, const net::TaggedHash& value) {
  pickle->WriteString(
      "sha256/" +
      base::Base64Encode(std::string(value.bytes.begin(), value.bytes.end())));
}

bool ReadFromPickle(base::PickleIterator* iter, net::TaggedHash* out) {
  // The view points into the pickle's own memory and saves a copy; it is parsed at once and not
  // kept.
  std::string_view text;
  return iter->ReadStringPiece(&text) && out->FromString(text);
}

// ------------------------------------------------------------- redirects

void WriteToPickle(base::Pickle* pickle, const net::RedirectDetails& value) {
  pickle->WriteInt(value.status_code);
  pickle->WriteString(value.new_method);
  WriteToPickle(pickle, value.new_url);
  WriteToPickle(pickle, value.new_site_for_cookies);
  pickle->WriteString(value.new_referrer);
  pickle->WriteBool(value.insecure_scheme_was_upgraded);
  pickle->WriteBool(value.is_signed_exchange_fallback_redirect);
  pickle->WriteInt(value.new_referrer_policy);
}

bool ReadFromPickle(base::PickleIterator* iter, net::RedirectDetails* out) {
  // Members are filled one by one in wire order, so a failure at the policy, the last field,
  // leaves all the others already overwritten. The policy must be 0 to 7, while the status code
  // may be any int.
  return iter->ReadInt(&out->status_code) &&
         iter->ReadString(&out->new_method) &&
         ReadFromPickle(iter, &out->new_url) &&
         ReadFromPickle(iter, &out->new_site_for_cookies) &&
         iter->ReadString(&out->new_referrer) &&
         iter->ReadBool(&out->insecure_scheme_was_upgraded) &&
         iter->ReadBool(&out->is_signed_exchange_fallback_redirect) &&
         ReadEnum(iter, 7, &out->new_referrer_policy);
}

// ------------------------------------------------------------- completion

void WriteToPickle(base::Pickle* pickle, const LoadDetailStatus& value) {
  pickle->WriteInt(value.kind);
  pickle->WriteString(value.parameter);
  pickle->WriteInt(value.reason);
}

bool ReadFromPickle(base::PickleIterator* iter, LoadDetailStatus* out) {
  // |kind| is limited to 0 to 24 and |reason| to 0 to 3; the string between them has to be read
  // even when a kind makes no use of it, as the writer always sends it.
  return ReadEnum(iter, 24, &out->kind) && iter->ReadString(&out->parameter) &&
         ReadEnum(iter, 3, &out->reason);
}

void WriteToPickle(base::Pickle* pickle,
                   const net::SignedCertificateTimestampAndStatus& value) {
  WriteToPickle(pickle, value.sct);
  pickle->WriteInt(static_cast<int>(value.status));
}

bool ReadFromPickle(base::PickleIterator* iter,
                    net::SignedCertificateTimestampAndStatus* out) {
  // ReadEnum fills an int32_t and the member is unsigned, so the status passes through a local.
  // After the check for 0 to 5 the cast cannot change it.
  int32_t status;
  if (!ReadFromPickle(iter, &out->sct) || !ReadEnum(iter, 5, &status))
    return false;
  out->status = static_cast<uint32_t>(status);
  return true;
}

void WriteToPickle(base::Pickle* pickle, const net::TlsConnectionInfo& value) {
  WriteToPickle(pickle, value.verified_chain);
  WriteToPickle(pickle, value.received_chain);
  // Sent as a signed int with its bits kept: 0x80000001 travels as -2147483647, and the cast at
  // the end of the reader restores it.
  pickle->WriteInt(static_cast<int>(value.cert_status));
  pickle->WriteUInt16(value.key_exchange_group);
  pickle->WriteUInt16(value.peer_signature_algorithm);
  pickle->WriteInt(value.connection_status);
  pickle->WriteBool(value.is_issued_by_known_root);
  pickle->WriteBool(value.client_cert_sent);
  pickle->WriteBool(value.channel_id_sent);
  pickle->WriteInt(value.handshake_kind);
  WriteList(pickle, value.public_key_hashes);
  pickle->WriteString(value.pinning_failure_log);
  WriteList(pickle, value.signed_certificate_timestamps);
  pickle->WriteInt(value.ct_policy_compliance);
  pickle->WriteInt(value.stapled_revocation.response_status);
  pickle->WriteInt(value.stapled_revocation.revocation_status);
  pickle->WriteBool(value.is_fatal_cert_error);
}

bool ReadFromPickle(base::PickleIterator* iter, net::TlsConnectionInfo* out) {
  // Read as a plain int, not through ReadEnum, because a status with its top bit set arrives
  // negative and would be refused.
  int cert_status;
  // One chain covers the whole record in wire order. Each list gets its own limit and its own
  // smallest element size, so a new list needs both chosen to suit its element type.
  if (!ReadFromPickle(iter, &out->verified_chain) ||
      !ReadFromPickle(iter, &out->received_chain) ||
      !iter->ReadInt(&cert_status) ||
      !iter->ReadUInt16(&out->key_exchange_group) ||
      !iter->ReadUInt16(&out->peer_signature_algorithm) ||
      !iter->ReadInt(&out->connection_status) ||
      !iter->ReadBool(&out->is_issued_by_known_root) ||
      !iter->ReadBool(&out->client_cert_sent) ||
      !iter->ReadBool(&out->channel_id_sent) ||
      !ReadEnum(iter, 2, &out->handshake_kind) ||
      !ReadList(iter, kMaxPickledHashes, kMinStringBytes,
                &out->public_key_hashes) ||
      !iter->ReadString(&out->pinning_failure_log) ||
      !ReadList(iter, kMaxPickledTimestamps, kMinTimestampBytes,
                &out->signed_certificate_timestamps) ||
      !ReadEnum(iter, 4, &out->ct_policy_compliance) ||
      !ReadEnum(iter, 8, &out->stapled_revocation.response_status) ||
      !ReadEnum(iter, 2, &out->stapled_revocation.revocation_status) ||
      !iter->ReadBool(&out->is_fatal_cert_error)) {
    return false;
  }
  out->cert_status = static_cast<uint32_t>(cert_status);
  return true;
}

void WriteToPickle(base::Pickle* pickle, const LoadCompletionStatus& value) {
  pickle->WriteInt(value.error_code);
  pickle->WriteInt(value.extended_error_code);
  pickle->WriteBool(value.completion_flag);
  pickle->WriteInt64(value.completion_time.ToInternalValue());
  pickle->WriteInt64(value.encoded_data_length);
  pickle->WriteInt64(value.encoded_body_length);
  pickle->WriteInt64(value.decoded_body_length);
  WriteOptional(pickle, value.detail);
  pickle->WriteInt(value.enum_9);
  WriteOptional(pickle, value.tls_info);
  // Written out by hand in the same layout as WriteOptional, a bool and then the value, because
  // the reader needs ReadEnum to check the range.
  pickle->WriteBool(value.enum_11.has_value());
  if (value.enum_11)
    pickle->WriteInt(*value.enum_11);
  pickle->WriteBool(value.flag_12);
  WriteToPickle(pickle, value.proxy);
  pickle->WriteInt(value.value_14);
  pickle->WriteBool(value.flag_15);
  pickle->WriteBool(value.flag_16);
}

bool ReadFromPickle(base::PickleIterator* iter, LoadCompletionStatus* out) {
  int64_t completion_time;
  bool has_enum_11;
  if (!iter->ReadInt(&out->error_code) ||
      !iter->ReadInt(&out->extended_error_code) ||
      !iter->ReadBool(&out->completion_flag) ||
      !iter->ReadInt64(&completion_time) ||
      !iter->ReadInt64(&out->encoded_data_length) ||
      !iter->ReadInt64(&out->encoded_body_length) ||
      !iter->ReadInt64(&out->decoded_body_length) ||
      !ReadOptional(iter, &out->detail) || !ReadEnum(iter, 9, &out->enum_9) ||
      !ReadOptional(iter, &out->tls_info) || !iter->ReadBool(&has_enum_11)) {
    return false;
  }
  // The time travels as TimeTicks' internal int64 and is converted only once the whole first group
  // has been read.
  out->completion_time = base::TimeTicks::FromInternalValue(completion_time);
  if (has_enum_11) {
    // ReadEnum needs a plain int32_t to write to, so the optional is set only after the value has
    // passed as 0 to 4.
    int32_t value;
    if (!ReadEnum(iter, 4, &value))
      return false;
    out->enum_11 = value;
  }
  // The rest continues where the optional enum ended, whether or not its value was there.
  return iter->ReadBool(&out->flag_12) && ReadFromPickle(iter, &out->proxy) &&
         iter->ReadInt(&out->value_14) && iter->ReadBool(&out->flag_15) &&
         iter->ReadBool(&out->flag_16);
}

// ------------------------------------------------------------- notes

void WriteToPickle(base::Pickle* pickle, const ResponseNoteLists& value) {
  WriteList(pickle, value.list_a);
  // Same bytes as WriteOptional would give, which is why the reader can use ReadOptional for it.
  pickle->WriteBool(value.text.has_value());
  if (value.text)
    pickle->WriteString(*value.text);
  WriteList(pickle, value.list_b);
  WriteList(pickle, value.list_c);
}

bool ReadFromPickle(base::PickleIterator* iter, ResponseNoteLists* out) {
  // The limit applies to each list separately, and the optional text sits between the first list
  // and the second, not at the end.
  return ReadList(iter, kMaxPickledStrings, kMinStringBytes, &out->list_a) &&
         ReadOptional(iter, &out->text) &&
         ReadList(iter, kMaxPickledStrings, kMinStringBytes, &out->list_b) &&
         ReadList(iter, kMaxPickledStrings, kMinStringBytes, &out->list_c);
}

void WriteToPickle(base::Pickle* pickle, const ResponseNote& value) {
  pickle->WriteInt(value.kind);
  WriteToPickle(pickle, value.url);
  WriteOptional(pickle, value.lists);
}

bool ReadFromPickle(base::PickleIterator* iter, ResponseNote* out) {
  // An absent |lists| takes up only its bool. When it is present, a failure in any nested list
  // fails the whole note, and |lists| itself is left as it was.
  return ReadEnum(iter, 3, &out->kind) && ReadFromPickle(iter, &out->url) &&
         ReadOptional(iter, &out->lists);
}

}  // namespace network
