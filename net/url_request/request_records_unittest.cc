/*
 * Pins down the defaults of the request record types and what copying them does. The records are
 * built directly, with no network or real certificates, and shared ownership is observed through a
 * use count.
 */
#include <gtest/gtest.h>

#include "net/url_request/auth_challenge.h"
#include "net/url_request/load_timings.h"
#include "net/url_request/redirect_details.h"
#include "net/url_request/request_partition_info.h"
#include "net/url_request/tls_connection_info.h"

namespace net {

namespace {

TEST(RequestRecordsTest, Defaults) {
  AuthChallenge auth;
  EXPECT_FALSE(auth.is_proxy);
  EXPECT_TRUE(auth.challenger.opaque());

  TlsConnectionInfo tls;
  EXPECT_EQ(tls.verified_chain, nullptr);
  // The bare numbers here and below restate the header's initializers; a change there must be
  // matched here.
  EXPECT_EQ(tls.ct_policy_compliance, 4);
  EXPECT_EQ(tls.stapled_revocation.response_status, 0);
  EXPECT_EQ(tls.stapled_revocation.revocation_status, 2);
  EXPECT_FALSE(tls.is_fatal_cert_error);

  RedirectDetails redirect;
  EXPECT_EQ(redirect.status_code, -1);
  EXPECT_FALSE(redirect.new_url.is_valid());
  EXPECT_FALSE(redirect.new_site_for_cookies.schemefully_same());

  LoadTimings timings;
  EXPECT_FALSE(timings.socket_reused);
  EXPECT_EQ(timings.socket_log_id, 0u);
  EXPECT_TRUE(timings.request_start.is_null());

  RequestPartitionInfo partition;
  EXPECT_FALSE(partition.top_frame_origin.has_value());
  EXPECT_FALSE(partition.party_context.has_value());
}

TEST(RequestRecordsTest, TlsCopiesShareCertificatesAndTimestamps) {
  // The records never look inside: handles that share an owner suffice.
  auto owner = std::make_shared<int>(0);
  // The aliasing constructor shares the owner's count yet stores a null pointer, so the incomplete
  // type needs no object; each such handle adds one to use_count().
  std::shared_ptr<const X509Certificate> cert(owner, nullptr);
  std::shared_ptr<const SignedCertificateTimestamp> sct(owner, nullptr);
  TlsConnectionInfo info;
  info.verified_chain = cert;
  info.signed_certificate_timestamps.push_back({sct, 1});
  info.pinning_failure_log = "pin";
  {
    TlsConnectionInfo copy = info;
    EXPECT_EQ(copy.pinning_failure_log, "pin");
    // owner, cert, sct, and two held by each record.
    EXPECT_EQ(owner.use_count(), 7);
  }
  // The copy's two references are gone: 7 - 2 = 5.
  EXPECT_EQ(owner.use_count(), 5);
  // Assigning a blank record releases the chain and the timestamp, 5 - 2 = 3, leaving the three
  // local handles.
  info = TlsConnectionInfo();
  EXPECT_EQ(owner.use_count(), 3);
}

TEST(RequestRecordsTest, CopiesKeepOpaqueOriginsEqual) {
  AuthChallenge auth;
  auth.realm = "r";
  AuthChallenge copy = auth;
  // The challenger was never set, so this compares opaque origins: a copy must equal its source.
  EXPECT_EQ(copy.challenger, auth.challenger);
  EXPECT_EQ(copy.realm, "r");

  RedirectDetails redirect;
  redirect.new_url = url::Url("https://example.com/a");
  RedirectDetails redirect_copy = redirect;
  EXPECT_EQ(redirect_copy.new_url.spec(), "https://example.com/a");
}

}  // namespace
}  // namespace net
