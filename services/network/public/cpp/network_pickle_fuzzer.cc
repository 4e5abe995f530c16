// Runs every pickle reader of the network values over arbitrary bytes.
// Input: first byte picks the reader, the rest is the pickle's payload.
// Nothing may crash or reserve memory by a claimed count.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/pickle.h"
#include "services/network/public/cpp/network_param_traits.h"

namespace {

template <typename T>
void Read(const base::Pickle& pickle) {
  base::PickleIterator iter(pickle);
  T value;
  if (network::ReadFromPickle(&iter, &value)) {
    // What was read writes again.
    base::Pickle again;
    network::WriteToPickle(&again, value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  base::Pickle pickle;
  pickle.WriteBytes(data + 1, size - 1);
  switch (data[0] % 14) {
    case 0: Read<url::Url>(pickle); break;
    case 1: Read<url::Origin>(pickle); break;
    case 2: Read<url::SiteIdentity>(pickle); break;
    case 3: Read<url::CookieSiteContext>(pickle); break;
    case 4: Read<net::HostAndPort>(pickle); break;
    case 5: Read<net::ProxyEndpoint>(pickle); break;
    case 6: Read<base::scoped_refptr<net::ResponseHeaders>>(pickle); break;
    case 7: Read<std::shared_ptr<const net::X509Certificate>>(pickle); break;
    case 8: Read<net::TaggedHash>(pickle); break;
    case 9: Read<net::RedirectDetails>(pickle); break;
    case 10: Read<network::LoadDetailStatus>(pickle); break;
    case 11: Read<net::TlsConnectionInfo>(pickle); break;
    case 12: Read<network::LoadCompletionStatus>(pickle); break;
    case 13: Read<network::ResponseNote>(pickle); break;
  }
  return 0;
}
