// An in-process stand-in for a network service's URL loader factory. It
// records every load started through it (and through its clones) and lets
// a test answer each one: redirects, response heads, bodies through data
// pipes, completion statuses, or a closed client pipe.
#ifndef SERVICES_NETWORK_TEST_TEST_URL_LOADER_FACTORY_H_
#define SERVICES_NETWORK_TEST_TEST_URL_LOADER_FACTORY_H_

#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "services/network/public/cpp/load_completion_status.h"
#include "services/network/public/cpp/loader_request.h"
#include "services/network/public/cpp/upload_string_pipe_source.h"
#include "services/network/public/mojom/url_loader_factory.mojom.h"

namespace network::test {

// One load, as the factory received it.
class TestLoad : public mojom::URLLoader {
 public:
  TestLoad(mojo::PendingReceiver<mojom::URLLoader> loader,
           int32_t request_id,
           uint32_t options,
           const LoaderRequest& request,
           mojo::PendingRemote<mojom::URLLoaderClient> client,
           const TrafficAnnotation& annotation);
  ~TestLoad() override;

  int32_t request_id() const { return request_id_; }
  uint32_t options() const { return options_; }
  const LoaderRequest& request() const { return request_; }
  const TrafficAnnotation& annotation() const { return annotation_; }
  mojom::URLLoaderClient* client() { return client_.get(); }
  // The header names each ContinueRedirect asked to remove, in order.
  const std::vector<std::vector<std::string>>& continued_redirects() const {
    return continued_redirects_;
  }

  void Redirect(const url::Url& new_url, int status_code = 302);
  // A head whose headers have |status_line|; empty: no headers object.
  void RespondWithHead(const std::string& status_line = "HTTP/1.1 200 OK");
  // Sends a body pipe and writes |body| into it (then closes it); returns
  // at once, the writing goes on as the reader makes room.
  void SendBody(std::string body);
  // Sends a body pipe and hands its writing end to the caller, who writes
  // (or not) and closes it when it likes.
  mojo::ScopedDataPipeProducerHandle SendBodyPipe();
  void Complete(int error, int64_t announced_body_length);
  // The common case: head 200, |body|, completion announcing its length.
  void RespondWith(const std::string& body);
  // Drops the client pipe without a completion.
  void DropClient();
  // Sends |bytes| as a message on the client pipe, which stays open here.
  void SendRawToClient(std::vector<uint8_t> bytes);

  // mojom::URLLoader:
  void ContinueRedirect(const std::vector<std::string>& removed_headers,
                        const net::HttpRequestHeaders& modified_headers,
                        const net::HttpRequestHeaders& modified_headers_2,
                        const std::optional<url::Url>& new_url) override;
  void LoaderControl1(int32_t value_1, int32_t value_2) override {}
  void LoaderControl2() override {}
  void LoaderControl3() override {}

 private:
  mojo::Receiver<mojom::URLLoader> loader_;
  const int32_t request_id_;
  const uint32_t options_;
  const LoaderRequest request_;
  mojo::Remote<mojom::URLLoaderClient> client_;
  mojo::ScopedMessagePipeHandle raw_client_;
  const TrafficAnnotation annotation_;
  std::vector<std::vector<std::string>> continued_redirects_;
  std::vector<std::unique_ptr<UploadStringPipeSource>> body_writers_;
};

class TestURLLoaderFactory : public mojom::URLLoaderFactory {
 public:
  TestURLLoaderFactory();
  ~TestURLLoaderFactory() override;

  mojo::PendingRemote<mojom::URLLoaderFactory> BindNewRemote();

  // Every load started, oldest first.
  std::vector<std::unique_ptr<TestLoad>>& loads() { return loads_; }
  TestLoad* last_load() {
    return loads_.empty() ? nullptr : loads_.back().get();
  }
  int clones() const { return clones_; }
  // Runs for every load as it starts (to answer it at once).
  void set_on_load(base::RepeatingCallback<void(TestLoad*)> on_load) {
    on_load_ = std::move(on_load);
  }

  // mojom::URLLoaderFactory:
  void StartLoad(mojo::PendingReceiver<mojom::URLLoader> loader,
                 int32_t request_id,
                 uint32_t options,
                 const LoaderRequest& request,
                 mojo::PendingRemote<mojom::URLLoaderClient> client,
                 const TrafficAnnotation& annotation) override;
  void Clone(mojo::PendingReceiver<mojom::URLLoaderFactory> factory) override;

 private:
  mojo::ReceiverSet<mojom::URLLoaderFactory> receivers_;
  std::vector<std::unique_ptr<TestLoad>> loads_;
  int clones_ = 0;
  base::RepeatingCallback<void(TestLoad*)> on_load_;
};

}  // namespace network::test

#endif  // SERVICES_NETWORK_TEST_TEST_URL_LOADER_FACTORY_H_
