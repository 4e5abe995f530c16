// Network values as mojom structs: addresses, endpoints, proxy servers,
// request headers, cookie site contexts, load timings, authentication
// challenges and whole requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/test/field_round_trip.h"
#include "mojo/test/message_capture.h"
#include "services/network/public/cpp/auth_challenge_mojom_traits.h"
#include "services/network/public/cpp/cookie_site_context_mojom_traits.h"
#include "services/network/public/cpp/http_request_headers_mojom_traits.h"
#include "services/network/public/cpp/ip_address_mojom_traits.h"
#include "services/network/public/cpp/load_timing_mojom_traits.h"
#include "services/network/public/cpp/loader_request_mojom_traits.h"
#include "services/network/public/cpp/proxy_server_mojom_traits.h"
#include "services/network/public/mojom/url_loader_factory.mojom.h"

namespace network {
namespace {

using mojo::test::DecodeField;
using mojo::test::EncodeField;

// Sizes just beside 4 and 16 show that the length check is exact and not a range.
TEST(NetworkMojomTraitsTest, AddressesHaveZeroFourOrSixteenBytes) {
  for (size_t size : {0, 1, 4, 6, 15, 16, 17}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes(size, 7);
    net::IPAddress address;
    bool valid = size == 0 || size == 4 || size == 16;
    // The wire struct is encoded directly, past ToMojom, so that FromMojom gets to see the wrong
    // lengths.
    EXPECT_EQ(DecodeField(EncodeField(mojom::IPAddress::New(bytes)), &address),
              valid);
    if (valid) {
      EXPECT_EQ(address.size(), size);
    }
  }
  const net::IPEndPoint endpoint(net::IPAddress(10, 0, 0, 1), 8080);
  net::IPEndPoint back;
  ASSERT_TRUE(DecodeField(EncodeField(endpoint), &back));
  EXPECT_EQ(back, endpoint);
  // The port is fine and the 6-byte address is not, so the endpoint must fail through its address.
  auto bad_endpoint = mojom::IPEndPoint::New(
      mojom::IPAddress::New(std::vector<uint8_t>(6)), 80);
  EXPECT_FALSE(DecodeField(EncodeField(bad_endpoint), &back));
}

// The two schemes that name no server, kInvalid and kDirect, decode with an empty host and port 0;
// the failing cases add a host or a port to them.
TEST(NetworkMojomTraitsTest, ProxyServers) {
  const struct {
    mojom::ProxyScheme scheme;
    const char* host;
    uint16_t port;
    bool valid;
    // The expected scheme() of the decoded endpoint, a value with a single bit set. It is not
    // looked at where decoding fails.
    int bit;
  } cases[] = {
      {mojom::ProxyScheme::kInvalid, "", 0, true, 1},
      {mojom::ProxyScheme::kDirect, "", 0, true, 2},
      {mojom::ProxyScheme::kInvalid, "proxy", 0, false, 0},
      {mojom::ProxyScheme::kDirect, "", 8080, false, 0},
      {mojom::ProxyScheme::kDirect, "proxy", 0, false, 0},
      {mojom::ProxyScheme::kHttp, "proxy", 3128, true, 4},
      {mojom::ProxyScheme::kQuic, "proxy", 443, true, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scheme << " " << c.host);
    net::ProxyEndpoint proxy;
    EXPECT_EQ(DecodeField(EncodeField(mojom::ProxyServer::New(c.scheme, c.port,
                                                              c.host)),
                          &proxy),
              c.valid);
    if (c.valid) {
      EXPECT_EQ(proxy.scheme(), c.bit);
      EXPECT_EQ(proxy.host_and_port().host, c.host);
      // And back to the same wire form.
      net::ProxyEndpoint again;
      ASSERT_TRUE(DecodeField(EncodeField(proxy), &again));
      EXPECT_EQ(again, proxy);
    }
  }
  // A scheme above 6 is refused by validation.
  std::vector<uint8_t> bytes = EncodeField(
      mojom::ProxyServer::New(mojom::ProxyScheme::kHttp, 1, "p"));
  // The encoded field begins with an 8-byte pointer and the struct behind it with an 8-byte
  // header, so the scheme sits at byte 16.
  mojo::test::Put32(&bytes, 8 + 8, 7);
  net::ProxyEndpoint proxy;
  mojo::internal::ValidationError error;
  EXPECT_FALSE(DecodeField(bytes, &proxy, &error));
  // The code tells this refusal from one made later by FromMojom.
  EXPECT_STREQ(error.code, "UNKNOWN_ENUM_VALUE");
}

// Four mappings share this test. Each gets a valid value to carry there and back; headers and
// sites also get one that must be refused.
TEST(NetworkMojomTraitsTest, HeadersSitesTimingsAndChallenges) {
  net::HttpRequestHeaders headers;
  headers.SetHeader("Content-Type", "text/plain");
  headers.SetHeader("X-A", "1");
  net::HttpRequestHeaders headers_back;
  ASSERT_TRUE(DecodeField(EncodeField(headers), &headers_back));
  ASSERT_EQ(headers_back.headers().size(), 2u);
  // Set as X-A and looked up as x-a: the lookup ignores case after the trip too.
  EXPECT_EQ(headers_back.GetHeader("x-a"), "1");
  // A name the headers refuse fails the read.
  auto bad = mojom::HttpRequestHeaders::New();
  // A header name cannot hold a space, so SetHeader refuses the entry and FromMojom passes the
  // failure on.
  bad->headers.push_back(
      mojom::HttpRequestHeaderKeyValuePair::New("bad name", "v"));
  EXPECT_FALSE(DecodeField(EncodeField(bad), &headers_back));

  const url::SiteIdentity site(
      url::Origin::Create(url::Url("https://example.com")));
  url::CookieSiteContext context;
  // FromWire can return false, so its result is asserted before |context| is used.
  ASSERT_TRUE(url::CookieSiteContext::FromWire(site, true, &context));
  url::CookieSiteContext context_back;
  ASSERT_TRUE(DecodeField(EncodeField(context), &context_back));
  EXPECT_EQ(context_back, context);
  // An origin that is not a site is refused.
  auto not_a_site = mojom::CookieSiteContext::New(
      mojom::SiteIdentity::New(
          url::Origin::Create(url::Url("https://www.example.com"))),
      false);
  EXPECT_FALSE(DecodeField(EncodeField(not_a_site), &context_back));

  // Few members are set, among them the last connect time and the last time of the record; their
  // different values, 7 and 9, would show a mix-up.
  net::LoadTimings timings;
  timings.socket_reused = true;
  timings.socket_log_id = 5;
  timings.connect_timing.ssl_end = base::TimeTicks::FromInternalValue(7);
  timings.push_end = base::TimeTicks::FromInternalValue(9);
  net::LoadTimings timings_back;
  ASSERT_TRUE(DecodeField(EncodeField(timings), &timings_back));
  EXPECT_TRUE(timings_back.socket_reused);
  EXPECT_EQ(timings_back.socket_log_id, 5u);
  EXPECT_EQ(timings_back.connect_timing.ssl_end.ToInternalValue(), 7);
  EXPECT_EQ(timings_back.push_end.ToInternalValue(), 9);

  net::AuthChallenge challenge;
  challenge.is_proxy = true;
  challenge.challenger = url::Origin::Create(url::Url("https://a.example"));
  challenge.realm = "realm";
  net::AuthChallenge challenge_back;
  ASSERT_TRUE(DecodeField(EncodeField(challenge), &challenge_back));
  EXPECT_TRUE(challenge_back.is_proxy);
  EXPECT_EQ(challenge_back.challenger, challenge.challenger);
  EXPECT_EQ(challenge_back.realm, "realm");
}

// Plays the owner of the upload data. It counts the Clone calls and serves every clone with this
// same object, so a request can be written again and again.
class CountingGetter : public mojom::DataPipeGetter {
 public:
  void Read(mojo::ScopedDataPipeProducerHandle pipe,
            ReadCallback callback) override {
    // No test here reads the data; the reply is still run, since mojo expects a reply callback to
    // be answered.
    std::move(callback).Run(0, 0);
  }
  void Clone(mojo::PendingReceiver<mojom::DataPipeGetter> receiver) override {
    // Counted before |on_clone| runs, because that closure ends the loop after which the test
    // reads the count.
    ++clones;
    receivers.Add(this, std::move(receiver));
    // Null until a round of the test sets it.
    if (on_clone)
      on_clone.Run();
  }
  int clones = 0;
  base::RepeatingClosure on_clone;
  // Holds the first getter pipe and those of the clones. As the last member it is destroyed first,
  // so the bindings to this object end before its other members go.
  mojo::ReceiverSet<mojom::DataPipeGetter> receivers;
};

// Writes one request twice, as two attempts of a load would, then reads a copy without pipes back
// and compares its members.
TEST(NetworkMojomTraitsTest, RequestsRoundTripAndKeepTheirGetter) {
  // Binding remotes and receivers needs a task runner on this thread. It is declared before
  // |getter| so that it outlives the receivers there.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  CountingGetter getter;
  LoaderRequest request;
  request.method = "POST";
  request.url = url::Url("https://example.com/upload");
  // Bits 9 and 0, so two separate flag fields have to survive the trip.
  request.flags = LoaderRequest::kUploadProgressFlag | 1;
  request.headers.SetHeader("Content-Type", "application/x");
  request.priority = 4;
  request.enum_33 = 0;
  request.body = base::MakeRefCounted<LoaderRequestBody>();
  request.body->elements().push_back(std::vector<uint8_t>{1, 2, 3});
  request.body->elements().push_back(
      BodyFileRange{base::FilePath("/tmp/f"), 10, 20, std::nullopt});
  mojo::PendingRemote<mojom::DataPipeGetter> remote;
  // |getter| serves the other end, so the Clone calls made while writing reach it.
  getter.receivers.Add(&getter, remote.InitWithNewPipeAndPassReceiver());
  request.body->elements().push_back(std::move(remote));

  // Written twice: each time a clone of the getter travels, and the
  // request keeps its own.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> bytes = EncodeField(request);
    // Element 2 is the getter, pushed third. Had writing moved it away for good, it would be
    // invalid here.
    auto* kept = std::get_if<mojo::PendingRemote<mojom::DataPipeGetter>>(
        &request.body->elements()[2]);
    ASSERT_TRUE(kept && kept->is_valid());

    // The clone's pipe is the one handle the field carries.
    mojo::internal::ValidationContext validation(bytes.data(), bytes.size(),
                                                 0);
    // The context is told of 0 handles while the field refers to one, so ILLEGAL_HANDLE proves
    // that a handle was written. An empty getter would give the other error, the one checked in
    // the next test.
    EXPECT_FALSE(mojo::internal::ValidateField<LoaderRequest>(
        &validation, 0, &mojo::internal::kNotNull));
    EXPECT_STREQ(validation.error(), "ILLEGAL_HANDLE");
    // Clone is a message and has not arrived when EncodeField returns; the loop runs until
    // |getter| has handled it.
    base::RunLoop loop;
    // Set anew each round, as a quit closure belongs to its own RunLoop.
    getter.on_clone = loop.QuitClosure();
    loop.Run();
    // One clone per write: 1 after the first round, 2 after the second.
    EXPECT_EQ(getter.clones, round);
  }

  // The rest reads back as it was written.
  LoaderRequest plain = request;
  // The copy shares |request|'s body, so it gets a new one before anything is changed. This one
  // has no pipes, since DecodeField is given bytes and no handles.
  plain.body = base::MakeRefCounted<LoaderRequestBody>();
  plain.body->elements().push_back(std::vector<uint8_t>{1, 2, 3});
  // The default is true, so false shows that the flag is really carried.
  plain.body->flag_b = false;
  LoaderRequest back;
  ASSERT_TRUE(DecodeField(EncodeField(plain), &back));
  EXPECT_EQ(back.method, "POST");
  EXPECT_EQ(back.url, request.url);
  EXPECT_EQ(back.flags, LoaderRequest::kUploadProgressFlag | 1);
  EXPECT_EQ(back.headers.GetHeader("content-type"), "application/x");
  EXPECT_EQ(back.priority, 4);
  // This 0 was set over a default of 2, while enum_22 below was left at its default of 3; both
  // must arrive.
  EXPECT_EQ(back.enum_33, 0);
  EXPECT_EQ(back.enum_22, 3);
  ASSERT_TRUE(back.body);
  EXPECT_FALSE(back.body->flag_b);
  ASSERT_EQ(back.body->elements().size(), 1u);
  EXPECT_EQ(std::get<std::vector<uint8_t>>(back.body->elements()[0]),
            (std::vector<uint8_t>{1, 2, 3}));

  LoaderRequest empty;
  // |back| still holds the request read above, so this also checks that reading clears an old body
  // and replaces the method.
  ASSERT_TRUE(DecodeField(EncodeField(empty), &back));
  EXPECT_EQ(back.method, "GET");
  EXPECT_FALSE(back.body);
}

// No task executor is needed: CloneGetter returns for an empty getter before it would bind a
// Remote.
TEST(NetworkMojomTraitsTest, AnEmptyUploadGetterTravelsEmpty) {
  LoaderRequest request;
  request.body = base::MakeRefCounted<LoaderRequestBody>();
  request.body->elements().push_back(
      mojo::PendingRemote<mojom::DataPipeGetter>());
  const std::vector<uint8_t> bytes = EncodeField(request);
  // Written without a handle; the receiver refuses the request.
  mojo::internal::ValidationContext validation(bytes.data(), bytes.size(), 0);
  EXPECT_FALSE(mojo::internal::ValidateField<LoaderRequest>(
      &validation, 0, &mojo::internal::kNotNull));
  // Not ILLEGAL_HANDLE as above: here the field holds no handle at all, rather than one beyond
  // those supplied.
  EXPECT_STREQ(validation.error(), "UNEXPECTED_INVALID_HANDLE");
}

// Uses memcpy because |offset| need not be aligned for a uint64_t. A wire pointer counts from its
// own position, so callers add the field's place to the result. The bytes are little-endian and
// are read in host order.
uint64_t Get64(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t value;
  memcpy(&value, bytes.data() + offset, 8);
  return value;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset,
                           size_t size) {
  // The fatal ASSERT macros need a function that returns void, so the range is checked with
  // EXPECT.
  EXPECT_LE(offset + size, bytes.size());
  return std::vector<uint8_t>(bytes.begin() + offset,
                              bytes.begin() + offset + size);
}

// StartLoad as a network service reads it: the params, then the request
// struct right behind them, every member at its agreed place.
TEST(NetworkMojomTraitsTest, StartLoadLaysTheRequestOutAsAgreed) {
  LoaderRequest request;
  request.method = "POST";
  request.url = url::Url("https://example.com/up");
  // Bit 9 alone is 0x200, which makes the second byte of the flags word 2 in the table below.
  request.flags = LoaderRequest::kUploadProgressFlag;
  request.priority = 4;
  request.enum_33 = 0;  // As the log uploader sets it.
  // Keeps the message, so that its bytes can be compared.
  mojo::test::CapturingSender sender;
  mojom::URLLoaderFactoryProxy proxy(&sender);
  mojo::PendingRemote<mojom::URLLoader> loader;
  mojo::PendingReceiver<mojom::URLLoader> loader_receiver =
      loader.InitWithNewPipeAndPassReceiver();
  mojo::PendingRemote<mojom::URLLoaderClient> client;
  mojo::PendingReceiver<mojom::URLLoaderClient> client_receiver =
      client.InitWithNewPipeAndPassReceiver();
  // Both numbers have four different bytes, so a wrong byte order or a swap would show: 0x01020304
  // must appear as 4, 3, 2, 1.
  proxy.StartLoad(std::move(loader_receiver), 0x01020304, 0x0A0B0C0D, request,
                  std::move(client), TrafficAnnotation{727528});
  ASSERT_EQ(sender.sent.size(), 1u);
  const std::vector<uint8_t>& bytes = sender.sent[0].bytes();
  // One handle for the loader's receiver and one for the client; the params below refer to them as
  // 0 and 1.
  EXPECT_EQ(sender.sent[0].handles().size(), 2u);

  // Message header: 24 bytes, version 0, ordinal 0, no flags.
  EXPECT_EQ(Slice(bytes, 0, 24),
            mojo::test::Bytes({24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                               0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  constexpr size_t kParams = 24;
  // Compares 40 of the 48 bytes; the last 8 are the annotation's pointer, followed separately. The
  // request's pointer at 24 holds 24, and 24 + 24 = 48 is the first byte after the params.
  EXPECT_EQ(Slice(bytes, kParams, 40),
            mojo::test::Bytes({
                48,   0,    0,    0,    0, 0, 0, 0,  // 48 bytes, version 0
                0,    0,    0,    0,                 // 8: loader, handle 0
                4,    3,    2,    1,                 // 12: request id
                0x0D, 0x0C, 0x0B, 0x0A,              // 16: options
                0,    0,    0,    0,                 //
                24,   0,    0,    0,    0, 0, 0, 0,  // 24: -> request
                1,    0,    0,    0,    0, 0, 0, 0,  // 32: client, handle 1
            }));
  // 40: -> the annotation, a struct holding its hash.
  const size_t annotation = kParams + 40 + Get64(bytes, kParams + 40);
  // 727528 is 0x0B19E8, so its bytes are E8 19 0B 00; 4 bytes of padding bring the struct to 16.
  EXPECT_EQ(Slice(bytes, annotation, 16),
            mojo::test::Bytes({16, 0, 0, 0, 0, 0, 0, 0,  //
                               0xE8, 0x19, 0x0B, 0, 0, 0, 0, 0}));

  // The request: 208 bytes. Its required members point to their values
  // (checked below); everything else is written here as agreed.
  constexpr size_t kRequest = kParams + 48;
  std::vector<uint8_t> expected = mojo::test::Bytes({
      208, 0, 0, 0, 0, 0, 0, 0,  // 208 bytes, version 0
      0,   0, 0, 0, 0, 0, 0, 0,  // 8: -> method
      0,   0, 0, 0, 0, 0, 0, 0,  // 16: -> URL
      0,   0, 0, 0, 0, 0, 0, 0,  // 24: -> cookie site context
      0,   2, 0, 0,              // 32: 19 flags; bit 9, upload progress
      3,   0, 0, 0,              // 36: default 3
      0,   0, 0, 0, 0, 0, 0, 0,  // 40: no origin
      0,   0, 0, 0, 0, 0, 0, 0,  // 48: no origin
      0,   0, 0, 0, 0, 0, 0, 0,  // 56: -> second URL
      0,   0, 0, 0, 0, 0, 0, 0,  // 64: -> headers
      0,   0, 0, 0, 0, 0, 0, 0,  // 72: -> second headers
      0,   0, 0, 0, 0, 0, 0, 0,  // 80, 84
      4,   0, 0, 0,              // 88: priority
      0,   0, 0, 0,              // 92
      1,   0, 0, 0,              // 96: default 1
      0,   0, 0, 0,              // 100: default 2, set to 0
      0,   0, 0, 0, 0, 0, 0, 0,  // 104, 108
      0,   0, 0, 0, 0, 0, 0, 0,  // 112: -> text
      0,   0, 0, 0, 0, 0, 0, 0,  // 120: no body
      0,   0, 0, 0, 0, 0, 0, 0,  // 128, 132
      0,   0, 0, 0, 0, 0, 0, 0,  // 136: no token
      0,   0, 0, 0, 0, 0, 0, 0,  // 144: no token
      0,   0, 0, 0, 0, 0, 0, 0,  // 152: no text
      0,   0, 0, 0, 0, 0, 0, 0,  // 160: no text
      0,   0, 0, 0, 0, 0, 0, 0,  // 168: no parameters
      0,   0, 0, 0, 0, 0, 0, 0,  // 176: no token
      0,   0, 0, 0, 0, 0, 0, 0,  // 184: no parameters
      0,   0, 0, 0, 0, 0, 0, 0,  // 192: no parameters
      0,   0, 0, 0, 0, 0, 0, 0,  // 200: no parameters
  });
  // Guards the table itself: a missing or extra byte would shift the offsets after it.
  ASSERT_EQ(expected.size(), 208u);
  std::vector<uint8_t> actual = Slice(bytes, kRequest, 208);
  // These pointers depend on where their targets were placed. They must not be null; their values
  // are then copied into |expected|, so the comparison below passes over them.
  for (size_t required : {8, 16, 24, 56, 64, 72, 112}) {
    SCOPED_TRACE(required);
    EXPECT_NE(Get64(actual, required), 0u);
    memcpy(expected.data() + required, actual.data() + required, 8);
  }
  // Unset optional members are covered too: a body pointer other than null at 120, for example,
  // would fail here.
  EXPECT_EQ(actual, expected);

  const size_t method = kRequest + 8 + Get64(bytes, kRequest + 8);
  // A string is laid out as an array: its size in bytes, 8 + 4 = 12, then the count 4, then the
  // characters. Padding after them is not compared.
  EXPECT_EQ(Slice(bytes, method, 12),
            mojo::test::Bytes({12, 0, 0, 0, 4, 0, 0, 0, 'P', 'O', 'S', 'T'}));
  const size_t url = kRequest + 16 + Get64(bytes, kRequest + 16);
  // The URL is a struct of its own, 16 bytes long: an 8-byte header and one pointer to its text.
  EXPECT_EQ(Slice(bytes, url, 8), mojo::test::Bytes({16, 0, 0, 0, 0, 0, 0, 0}));
  const size_t spec = url + 8 + Get64(bytes, url + 8);
  const std::string spec_text = "https://example.com/up";
  // Adding 8 skips the string's own header; its 22 characters follow.
  EXPECT_EQ(Slice(bytes, spec + 8, spec_text.size()),
            std::vector<uint8_t>(spec_text.begin(), spec_text.end()));
}

}  // namespace
}  // namespace network
