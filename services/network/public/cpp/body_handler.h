// What a SimpleURLLoader does with a response body, chosen by its load
// operation: keep it as a string, discard it (headers only), stream it to a
// consumer, or write it to a file.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_BODY_HANDLER_H_
#define SERVICES_NETWORK_PUBLIC_CPP_BODY_HANDLER_H_

#include <cstdint>

#include "base/functional/callback.h"
#include "mojo/public/cpp/system/data_pipe.h"

namespace net {
class ResponseHeaders;
}

namespace network {

class SimpleURLLoader;

class BodyHandler {
 public:
  // |want_download_progress|: the loader has a download-progress callback.
  BodyHandler(SimpleURLLoader* loader, bool want_download_progress);
  BodyHandler(const BodyHandler&) = delete;
  BodyHandler& operator=(const BodyHandler&) = delete;
  virtual ~BodyHandler();

  // The attempt's body arrives through |body|.
  virtual void OnBodyPipe(mojo::ScopedDataPipeConsumerHandle body) = 0;
  // The load is over: hand the result to the caller (none when
  // |destroy_results|). May destroy the loader.
  virtual void NotifyCompletion(bool destroy_results) = 0;
  // Another attempt follows: drop what this one produced, then run
  // |start| (at once or later).
  virtual void PrepareToRetry(base::OnceClosure start) = 0;

 protected:
  SimpleURLLoader* loader() const { return loader_; }
  // Tells the loader the body is done (through its OnBodyDone).
  void BodyDone(int error, int64_t total);
  // Posts the bytes received so far to the loader, when progress is
  // wanted.
  void ReportProgress(int64_t total);
  int LoaderNetError() const;
  // The response headers of the stored head, or null.
  net::ResponseHeaders* LoaderHeaders() const;

 private:
  SimpleURLLoader* const loader_;
  const bool want_download_progress_;
};

}  // namespace network

#endif  // SERVICES_NETWORK_PUBLIC_CPP_BODY_HANDLER_H_
