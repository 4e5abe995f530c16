// The pickled network values: round trips, enum ranges, list limits and
// the values that must build.
#include "services/network/public/cpp/network_param_traits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/cert/signed_certificate_timestamp.h"
#include "net/cert/test/cert_builder.h"
#include "net/cert/test/der_builder.h"
#include "net/cert/x509_certificate.h"
#include "url/mojom/url_mojom_traits.h"

namespace network {
namespace {

// The iterator is new on each call, so reading starts at the first byte and one pickle can be read
// repeatedly. Only the reader's verdict comes back: bytes left over after the value do not count
// as a failure.
template <typename T>
bool ReadBack(const base::Pickle& pickle, T* out) {
  base::PickleIterator iter(pickle);
  return ReadFromPickle(&iter, out);
}

// Writing reports no result, so a false return means the reader refused what the writer produced.
// The enum tests rely on this: they write out-of-range values freely and expect the refusal on the
// way back.
template <typename T>
bool RoundTrip(const T& value, T* out) {
  base::Pickle pickle;
  WriteToPickle(&pickle, value);
  return ReadBack(pickle, out);
}

// Builds a chain of two certificates, a leaf and one intermediate. A failed build is reported by
// the EXPECT but does not end the calling test.
std::shared_ptr<const net::X509Certificate> MakeCertificate() {
  std::string leaf = net::test::CertBuilder().Build();
  std::string intermediate = net::test::CertBuilder().Build();
  base::scoped_refptr<net::X509Certificate> certificate =
      net::X509Certificate::CreateFromDERCertChain({leaf, intermediate});
  EXPECT_TRUE(certificate);
  // The object is reference counted, so the shared pointer must not delete it. The deleter does
  // nothing when called; its captured scoped_refptr holds a reference for as long as the shared
  // pointer's control block lives. Without that capture the certificate would go away when this
  // function returns.
  return std::shared_ptr<const net::X509Certificate>(
      certificate.get(), [certificate](const net::X509Certificate*) {});
}

// Bridges ownership in the same way as MakeCertificate(): the deleter's captured reference keeps
// the timestamp alive behind a const shared pointer.
std::shared_ptr<const net::SignedCertificateTimestamp> MakeTimestamp() {
  base::scoped_refptr<net::SignedCertificateTimestamp> sct(
      new net::SignedCertificateTimestamp());
  sct->version = 1;
  sct->log_id = "log";
  sct->timestamp = 1234;
  sct->signature_data = "sig";
  sct->log_description = "a log";
  return std::shared_ptr<const net::SignedCertificateTimestamp>(
      sct.get(), [sct](const net::SignedCertificateTimestamp*) {});
}

// All bytes are equal, so hashes made with different fills differ at every position and a mix-up
// between two list entries shows.
net::TaggedHash MakeHash(uint8_t fill) {
  net::TaggedHash hash;
  hash.bytes.fill(fill);
  return hash;
}

// Fills the status with recognisable values, several of them the last accepted one: enum_9 is 9
// where 10 is refused, enum_11 is 4 where 5 is refused. The range test depends on this being a
// status that reads back, since it changes one field at a time. Two members, flag_15 and
// received_chain, are left alone so that the round trip also covers unset values between set ones.
LoadCompletionStatus MakeStatus() {
  LoadCompletionStatus status;
  status.error_code = -105;
  status.extended_error_code = 7;
  status.completion_flag = true;
  status.completion_time = base::TimeTicks::FromInternalValue(99);
  status.encoded_data_length = 10;
  status.encoded_body_length = 20;
  status.decoded_body_length = 30;
  status.detail = LoadDetailStatus{3, "param", 1};
  status.enum_9 = 9;
  net::TlsConnectionInfo tls;
  tls.verified_chain = MakeCertificate();
  // The top bit is set, so a reader that narrowed the value or treated it as a small signed number
  // would not give it back.
  tls.cert_status = 0x80000001;
  tls.key_exchange_group = 29;
  tls.handshake_kind = 2;
  tls.public_key_hashes = {MakeHash(1), MakeHash(2)};
  tls.pinning_failure_log = "pins";
  // The second entry has no timestamp. It must survive as an entry with a null pointer instead of
  // being dropped, or the list's length would change.
  tls.signed_certificate_timestamps = {{MakeTimestamp(), 5}, {nullptr, 0}};
  tls.ct_policy_compliance = 1;
  tls.stapled_revocation = {8, 1};
  tls.is_fatal_cert_error = true;
  // This copies the record, so every TLS field has to be set before this line to reach the status.
  status.tls_info = tls;
  status.enum_11 = 4;
  status.flag_12 = true;
  status.proxy = net::ProxyEndpoint(4, net::HostAndPort("proxy", 3128));
  status.value_14 = -3;
  status.flag_16 = true;
  return status;
}

TEST(NetworkParamTraitsTest, CompletionStatusRoundTrips) {
  const LoadCompletionStatus status = MakeStatus();
  LoadCompletionStatus back;
  ASSERT_TRUE(RoundTrip(status, &back));
  EXPECT_EQ(back.error_code, -105);
  EXPECT_EQ(back.extended_error_code, 7);
  EXPECT_TRUE(back.completion_flag);
  EXPECT_EQ(back.completion_time.ToInternalValue(), 99);
  EXPECT_EQ(back.encoded_data_length, 10);
  EXPECT_EQ(back.encoded_body_length, 20);
  EXPECT_EQ(back.decoded_body_length, 30);
  EXPECT_EQ(back.detail, status.detail);
  EXPECT_EQ(back.enum_9, 9);
  EXPECT_EQ(back.enum_11, 4);
  EXPECT_TRUE(back.flag_12);
  EXPECT_EQ(back.proxy, status.proxy);
  EXPECT_EQ(back.value_14, -3);
  // Its neighbours flag_12 and flag_16 are true, so flags read in the wrong order would show up
  // here.
  EXPECT_FALSE(back.flag_15);
  EXPECT_TRUE(back.flag_16);

  ASSERT_TRUE(back.tls_info);
  const net::TlsConnectionInfo& tls = *back.tls_info;
  ASSERT_TRUE(tls.verified_chain);
  // The chain was built from two certificates; the leaf is the certificate itself, which leaves
  // one intermediate.
  EXPECT_EQ(tls.verified_chain->intermediates().size(), 1u);
  // The certificate read back is compared by serial number, not by pointer, because the pickle
  // carries data and the reader builds its own object.
  EXPECT_EQ(tls.verified_chain->serial_number(),
            status.tls_info->verified_chain->serial_number());
  EXPECT_FALSE(tls.received_chain);
  EXPECT_EQ(tls.cert_status, 0x80000001u);
  EXPECT_EQ(tls.key_exchange_group, 29);
  EXPECT_EQ(tls.handshake_kind, 2);
  ASSERT_EQ(tls.public_key_hashes.size(), 2u);
  EXPECT_EQ(tls.public_key_hashes[1].bytes, MakeHash(2).bytes);
  EXPECT_EQ(tls.pinning_failure_log, "pins");
  ASSERT_EQ(tls.signed_certificate_timestamps.size(), 2u);
  EXPECT_EQ(tls.signed_certificate_timestamps[0].sct->log_description,
            "a log");
  EXPECT_EQ(tls.signed_certificate_timestamps[0].status, 5u);
  EXPECT_FALSE(tls.signed_certificate_timestamps[1].sct);
  EXPECT_EQ(tls.ct_policy_compliance, 1);
  EXPECT_EQ(tls.stapled_revocation.response_status, 8);
  EXPECT_EQ(tls.stapled_revocation.revocation_status, 1);
  EXPECT_TRUE(tls.is_fatal_cert_error);

  // Absent optional members stay as they were.
  LoadCompletionStatus plain;
  // Clears what the first round trip left behind, so the empty detail and tls_info checked below
  // cannot be hidden or faked by old values.
  back = LoadCompletionStatus();
  // A marker: the plain status has no enum_11 to send, so 2 can survive only if the reader leaves
  // the member untouched. A reader that reset it would fail the check below.
  back.enum_11 = 2;
  ASSERT_TRUE(RoundTrip(plain, &back));
  EXPECT_FALSE(back.detail);
  EXPECT_FALSE(back.tls_info);
  EXPECT_EQ(back.enum_11, 2);
  EXPECT_EQ(back.proxy, net::ProxyEndpoint());
}

TEST(NetworkParamTraitsTest, EnumsOutsideTheirRangeAreRefused) {
  // Each row spoils one field of an otherwise readable status, so a refusal can be put down to
  // that field. Most values lie one past the last accepted number, as with 6 for a timestamp
  // status where MakeStatus() uses 5; the row with -1 covers the lower end.
  const struct {
    const char* name;
    std::function<void(LoadCompletionStatus*)> mutate;
  } cases[] = {
      {"detail kind 25", [](auto* s) { s->detail->kind = 25; }},
      {"detail kind -1", [](auto* s) { s->detail->kind = -1; }},
      {"detail reason 4", [](auto* s) { s->detail->reason = 4; }},
      {"enum 9 at 10", [](auto* s) { s->enum_9 = 10; }},
      {"enum 11 at 5", [](auto* s) { s->enum_11 = 5; }},
      {"handshake kind 3", [](auto* s) { s->tls_info->handshake_kind = 3; }},
      {"timestamp status 6",
       [](auto* s) {
         s->tls_info->signed_certificate_timestamps[0].status = 6;
       }},
      {"policy compliance 5",
       [](auto* s) { s->tls_info->ct_policy_compliance = 5; }},
      {"stapled response 9",
       [](auto* s) { s->tls_info->stapled_revocation.response_status = 9; }},
      {"revocation 3",
       [](auto* s) { s->tls_info->stapled_revocation.revocation_status = 3; }},
  };
  // The unchanged status must read first. Otherwise each refusal in the loop could come from a
  // fault in MakeStatus() and would prove nothing about ranges.
  LoadCompletionStatus back;
  ASSERT_TRUE(RoundTrip(MakeStatus(), &back));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so one row's bad value does not carry over into the next.
    LoadCompletionStatus status = MakeStatus();
    c.mutate(&status);
    EXPECT_FALSE(RoundTrip(status, &back));
  }

  net::RedirectDetails redirect;
  // Both sides of the boundary are tried: 7 is the last policy accepted and 8 the first refused.
  redirect.new_referrer_policy = 7;
  net::RedirectDetails redirect_back;
  EXPECT_TRUE(RoundTrip(redirect, &redirect_back));
  redirect.new_referrer_policy = 8;
  EXPECT_FALSE(RoundTrip(redirect, &redirect_back));

  ResponseNote note;
  // The same boundary check for a note's kind: 3 reads, 4 does not.
  note.kind = 3;
  ResponseNote note_back;
  EXPECT_TRUE(RoundTrip(note, &note_back));
  note.kind = 4;
  EXPECT_FALSE(RoundTrip(note, &note_back));
}

// A TLS record's pickle up to its list of key hashes.
base::Pickle TlsPrefix() {
  // The writes have to follow the reader's field order and types exactly. ListLimits expects
  // failures, so a prefix that went wrong earlier would still satisfy it without the list count
  // ever being reached.
  base::Pickle pickle;
  pickle.WriteBool(false);  // No verified chain.
  pickle.WriteBool(false);  // No received chain.
  pickle.WriteInt(0);
  pickle.WriteUInt16(0);
  pickle.WriteUInt16(0);
  pickle.WriteInt(0);
  for (int i = 0; i < 3; ++i)
    pickle.WriteBool(false);
  pickle.WriteInt(0);  // Handshake kind.
  return pickle;
}

// A count at the limit is refused; one below it is read element by element
// and fails at the first missing one, having reserved memory for no more
// elements than the bytes left could hold (not gigabytes for the count).
TEST(NetworkParamTraitsTest, ListLimits) {
  // Holds the reader's verdict and the vector's capacity afterwards. Capacity is used because
  // memory reserved for elements that never arrive does not appear in size().
  struct Outcome {
    bool read;
    size_t reserved;
  };
  const struct {
    const char* name;
    int limit;
    std::function<base::Pickle(int count)> pickle;
    std::function<Outcome(const base::Pickle&)> read;
  } cases[] = {
      {"strings", kMaxPickledStrings,
       [](int count) {
         // One string follows the count, whatever the count says. With a count of limit - 1 the
         // first element reads and the second runs off the end.
         base::Pickle pickle;
         pickle.WriteInt(count);
         pickle.WriteString("only one");
         return pickle;
       },
       [](const base::Pickle& pickle) {
         ResponseNoteLists lists;
         bool read = ReadBack(pickle, &lists);
         return Outcome{read, lists.list_a.capacity()};
       }},
      {"hashes", kMaxPickledHashes,
       [](int count) {
         // Nothing follows the count, so the first hash is already missing.
         base::Pickle pickle = TlsPrefix();
         pickle.WriteInt(count);
         return pickle;
       },
       [](const base::Pickle& pickle) {
         net::TlsConnectionInfo tls;
         bool read = ReadBack(pickle, &tls);
         return Outcome{read, tls.public_key_hashes.capacity()};
       }},
      {"timestamps", kMaxPickledTimestamps,
       [](int count) {
         // An empty hash list and an empty log string come first, because the reader passes
         // through both before it gets to the timestamp count.
         base::Pickle pickle = TlsPrefix();
         pickle.WriteInt(0);      // No hashes.
         pickle.WriteString("");  // Pinning log.
         pickle.WriteInt(count);
         return pickle;
       },
       [](const base::Pickle& pickle) {
         net::TlsConnectionInfo tls;
         bool read = ReadBack(pickle, &tls);
         return Outcome{read, tls.signed_certificate_timestamps.capacity()};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.read(c.pickle(c.limit)).read);
    // A negative count must be refused before it is used as a size; converted to an unsigned type,
    // -1 would be an enormous number.
    EXPECT_FALSE(c.read(c.pickle(-1)).read);
    Outcome below = c.read(c.pickle(c.limit - 1));
    EXPECT_FALSE(below.read);
    // In the strings row 12 bytes follow the count: 4 for the length and 8 for the characters. A
    // string needs at least its 4-byte length, so no more than three could fit, and a capacity of
    // 4 is enough. The other two rows have no bytes left.
    EXPECT_LE(below.reserved, 4u);
  }

  // Within the limit, every element is read.
  ResponseNote note;
  // The lists are optional in a note and have to be created before their members can be set.
  note.lists.emplace();
  note.lists->list_a = {"a", "b"};
  note.lists->text = "t";
  note.lists->list_c = {"c"};
  ResponseNote back;
  ASSERT_TRUE(RoundTrip(note, &back));
  EXPECT_EQ(back, note);
}

TEST(NetworkParamTraitsTest, UrlsOriginsAndSites) {
  url::Url url;
  base::Pickle invalid;
  // The bracket of the IPv6 host is never closed, so the string does not parse as a URL.
  invalid.WriteString("http://[::1");
  EXPECT_FALSE(ReadBack(invalid, &url));
  EXPECT_TRUE(url.is_empty());  // Reset on failure.

  base::Pickle too_long;
  too_long.WriteString(std::string(url::kMaxUrlChars + 1, 'a'));
  EXPECT_FALSE(ReadBack(too_long, &url));

  ASSERT_TRUE(RoundTrip(url::Url("https://example.com/a?b"), &url));
  EXPECT_EQ(url.spec(), "https://example.com/a?b");

  // An opaque origin keeps its nonce; a nonce of zeros is refused.
  const url::Origin opaque;
  // A default origin is opaque with a nonce of its own, so the two differ before the round trip.
  // They can compare equal afterwards only if the nonce travelled in the pickle.
  url::Origin origin;
  ASSERT_TRUE(RoundTrip(opaque, &origin));
  EXPECT_EQ(origin, opaque);
  // Written by hand, since an origin object would not have such a nonce: two empty strings and
  // port 0, then the flag announcing a nonce, then its two 64-bit halves.
  base::Pickle zero_nonce;
  zero_nonce.WriteString("");
  zero_nonce.WriteString("");
  zero_nonce.WriteUInt16(0);
  zero_nonce.WriteBool(true);
  zero_nonce.WriteUInt64(0);
  zero_nonce.WriteUInt64(0);
  EXPECT_FALSE(ReadBack(zero_nonce, &origin));

  // A site must already be one: a subdomain's origin is not.
  const url::Origin site = url::Origin::Create(url::Url("https://example.com"));
  const url::Origin sub =
      url::Origin::Create(url::Url("https://www.example.com"));
  url::SiteIdentity identity;
  ASSERT_TRUE(RoundTrip(url::SiteIdentity(site), &identity));
  EXPECT_EQ(identity.site_as_origin(), site);
  base::Pickle not_a_site;
  WriteToPickle(&not_a_site, sub);
  EXPECT_FALSE(ReadBack(not_a_site, &identity));

  url::CookieSiteContext context;
  url::CookieSiteContext expected;
  // FromWire() can refuse its input, so its result is asserted before the context serves as the
  // expected value.
  ASSERT_TRUE(url::CookieSiteContext::FromWire(url::SiteIdentity(site), true,
                                               &expected));
  ASSERT_TRUE(RoundTrip(expected, &context));
  EXPECT_EQ(context, expected);
}

TEST(NetworkParamTraitsTest, ProxiesHeadersCertificatesAndHashes) {
  // The scheme is pickled as the number it is in memory. Even 12345, which has several bits set
  // and is no single scheme, comes back unchanged, and no host is demanded for it or for 2.
  const struct {
    net::ProxyEndpoint proxy;
  } proxies[] = {
      {net::ProxyEndpoint()},
      {net::ProxyEndpoint(2, net::HostAndPort())},
      {net::ProxyEndpoint(4, net::HostAndPort("p", 8080))},
      {net::ProxyEndpoint(12345, net::HostAndPort("any", 1))},
  };
  for (const auto& c : proxies) {
    net::ProxyEndpoint back;
    ASSERT_TRUE(RoundTrip(c.proxy, &back));
    EXPECT_EQ(back, c.proxy);
  }

  // The length is given because the text contains NUL separators, at the first of which a plain C
  // string would end. It adds up as 22 for the status line, 1 for its NUL, 9 for the header and 2
  // for the closing NULs, 34 in all.
  auto headers = base::MakeRefCounted<net::ResponseHeaders>(
      std::string_view("HTTP/1.1 404 Not Found\0Server: x\0\0", 34));
  base::scoped_refptr<net::ResponseHeaders> headers_back;
  ASSERT_TRUE(RoundTrip(headers, &headers_back));
  ASSERT_TRUE(headers_back);
  EXPECT_EQ(headers_back->response_code(), 404);
  EXPECT_EQ(headers_back->raw_headers(), headers->raw_headers());
  // A null pointer reads back as null and replaces the headers that headers_back still holds from
  // the previous round trip.
  ASSERT_TRUE(RoundTrip(base::scoped_refptr<net::ResponseHeaders>(),
                        &headers_back));
  EXPECT_FALSE(headers_back);
  // Present, but the string does not read: empty headers, not a refusal.
  base::Pickle unreadable_headers;
  // The flag says that headers follow, but the pickle ends there.
  unreadable_headers.WriteBool(true);
  ASSERT_TRUE(ReadBack(unreadable_headers, &headers_back));
  ASSERT_TRUE(headers_back);
  EXPECT_EQ(headers_back->response_code(), -1);
  EXPECT_EQ(headers_back->raw_headers(), "");

  // A certificate that does not parse fails the read.
  base::Pickle bad_certificate;
  // The layout is a presence flag, the number of certificates in the chain, then one DER string
  // for each.
  bad_certificate.WriteBool(true);
  bad_certificate.WriteInt(1);
  bad_certificate.WriteString("not DER");
  std::shared_ptr<const net::X509Certificate> certificate;
  EXPECT_FALSE(ReadBack(bad_certificate, &certificate));

  // Names are taken as they are: '&' has no place in a PrintableString,
  // but such certificates are about.
  base::Pickle loose_name;
  loose_name.WriteBool(true);
  loose_name.WriteInt(1);
  loose_name.WriteString(
      net::test::CertBuilder()
          .SetSubject(net::test::CommonNameName("A&B", net::kDerPrintableString))
          .Build());
  ASSERT_TRUE(ReadBack(loose_name, &certificate));
  ASSERT_TRUE(certificate);
  EXPECT_EQ(certificate->subject().DisplayName(), "A&B");

  // A timestamp that does not read is kept as null.
  base::Pickle bad_timestamp;
  bad_timestamp.WriteBool(true);
  bad_timestamp.WriteUInt32(1);
  // Starts out non-null, so the null seen after the read must have been put there by the reader.
  // The pickle above breaks off after one number, yet the read as a whole succeeds.
  std::shared_ptr<const net::SignedCertificateTimestamp> timestamp =
      MakeTimestamp();
  EXPECT_TRUE(ReadBack(bad_timestamp, &timestamp));
  EXPECT_FALSE(timestamp);

  net::TaggedHash hash;
  ASSERT_TRUE(RoundTrip(MakeHash(7), &hash));
  EXPECT_EQ(hash.bytes, MakeHash(7).bytes);
  base::Pickle bad_hash;
  bad_hash.WriteString("sha1/AAAA");
  EXPECT_FALSE(ReadBack(bad_hash, &hash));
}

}  // namespace
}  // namespace network
