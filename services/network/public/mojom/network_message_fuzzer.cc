// Feeds arbitrary bytes, as one message with some pipe ends, to the
// validators of the network interfaces and dispatches what passes (the
// readers of its native structs and typemapped values included). Input:
// first byte = number of pipe ends (mod 4), then the message bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/logging.h"
#include "mojo/test/fuzz_message.h"
#include "services/network/public/mojom/data_pipe_getter.mojom.h"
#include "services/network/public/mojom/url_loader.mojom.h"
#include "services/network/public/mojom/url_loader_factory.mojom.h"

namespace {

class NullClient : public network::mojom::URLLoaderClient {
 public:
  void OnParsedHeaders(network::mojom::ParsedHeadersDataPtr) override {}
  void OnResponseHead(network::mojom::ResponseHeadPtr) override {}
  void OnRedirect(const net::RedirectDetails&,
                  network::mojom::ResponseHeadPtr) override {}
  void OnUploadProgress(int64_t, int64_t,
                        OnUploadProgressCallback callback) override {
    std::move(callback).Run();
  }
  void OnDataBlock(mojo_base::BigBuffer) override {}
  void OnSizeDelta(int32_t) override {}
  void OnBodyPipeReady(mojo::ScopedDataPipeConsumerHandle) override {}
  void OnLoadComplete(const network::LoadCompletionStatus&) override {}
};

class NullGetter : public network::mojom::DataPipeGetter {
 public:
  void Read(mojo::ScopedDataPipeProducerHandle,
            ReadCallback callback) override {
    std::move(callback).Run(0, 0);
  }
  void Clone(mojo::PendingReceiver<network::mojom::DataPipeGetter>) override {}
};

// Only validation and reading are fuzzed: a request arriving here is
// dropped unread.
class NullFactory : public network::mojom::URLLoaderFactory {
 public:
  void StartLoad(mojo::PendingReceiver<network::mojom::URLLoader>, int32_t,
                 uint32_t, const network::LoaderRequest&,
                 mojo::PendingRemote<network::mojom::URLLoaderClient>,
                 const network::TrafficAnnotation&) override {}
  void Clone(
      mojo::PendingReceiver<network::mojom::URLLoaderFactory>) override {}
};

class NullLoader : public network::mojom::URLLoader {
 public:
  void ContinueRedirect(const std::vector<std::string>&,
                        const net::HttpRequestHeaders&,
                        const net::HttpRequestHeaders&,
                        const std::optional<url::Url>&) override {}
  void LoaderControl1(int32_t, int32_t) override {}
  void LoaderControl2() override {}
  void LoaderControl3() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    return true;
  }();
  (void)quiet;
  using mojo::test::FuzzRequest;
  FuzzRequest<network::mojom::URLLoaderClient, NullClient>(data, size);
  FuzzRequest<network::mojom::DataPipeGetter, NullGetter>(data, size);
  FuzzRequest<network::mojom::URLLoaderFactory, NullFactory>(data, size);
  FuzzRequest<network::mojom::URLLoader, NullLoader>(data, size);
  return 0;
}
