// The in-memory form of one request to a network service: what
// SimpleURLLoader::Create takes and what URLLoaderFactory.StartLoad
// carries. The members are those this system sets or reads, with their
// defaults; the request's other members travel with their defaults.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_LOADER_REQUEST_H_
#define SERVICES_NETWORK_PUBLIC_CPP_LOADER_REQUEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/files/file_path.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "net/http/http_request_headers.h"
#include "services/network/public/mojom/data_pipe_getter.mojom.h"
#include "url/origin.h"
#include "url/site_identity.h"
#include "url/url.h"

namespace network {

// Which code made a request (a hash of its annotation).
struct TrafficAnnotation {
  int32_t hash = 0;
};

// One piece of an upload body.
struct BodyFileRange {
  base::FilePath path;
  int64_t offset = 0;
  int64_t length = 0;
  std::optional<base::Time> expected_modification_time;
};

struct BodyStreamingPipe {
  mojo::PendingRemote<mojom::StreamingDataGetter> getter;
  bool flag = false;
};

using BodyElement =
    std::variant<std::vector<uint8_t>, BodyFileRange,
                 mojo::PendingRemote<mojom::DataPipeGetter>, BodyStreamingPipe>;

// An upload body, shared between a request and whoever wrote it.
class LoaderRequestBody : public base::RefCounted<LoaderRequestBody> {
 public:
  LoaderRequestBody();

  std::vector<BodyElement>& elements() { return elements_; }
  const std::vector<BodyElement>& elements() const { return elements_; }

  int64_t identifier = 0;
  bool flag_a = false;
  bool flag_b = true;

 private:
  friend class base::RefCounted<LoaderRequestBody>;
  ~LoaderRequestBody();

  std::vector<BodyElement> elements_;
};

// Copies share the body.
struct LoaderRequest {
  LoaderRequest();
  LoaderRequest(const LoaderRequest&);
  LoaderRequest& operator=(const LoaderRequest&);
  LoaderRequest(LoaderRequest&&);
  LoaderRequest& operator=(LoaderRequest&&);
  ~LoaderRequest();

  // The bit of |flags| that asks for upload progress.
  static constexpr uint32_t kUploadProgressFlag = 1u << 9;

  std::string method = "GET";
  url::Url url;
  url::CookieSiteContext site_for_cookies;
  uint32_t flags = 0;  // 19 bits.
  int32_t enum_22 = 3;
  std::optional<url::Origin> origin_23;
  std::optional<url::Origin> origin_24;
  url::Url url_25;
  net::HttpRequestHeaders headers;
  net::HttpRequestHeaders headers_27;
  int32_t value_28 = 0;
  int32_t value_29 = 0;
  // 0 to 5; sets the task priority of a loader's file writing.
  int32_t priority = 1;
  int32_t value_31 = 0;
  int32_t enum_32 = 1;
  // The network log uploader sets 0.
  int32_t enum_33 = 2;
  int32_t value_34 = 0;
  int32_t value_35 = 0;
  std::string text_36;
  base::scoped_refptr<LoaderRequestBody> body;
  int32_t value_38 = 0;
  int32_t value_39 = 0;
};

}  // namespace network

#endif  // SERVICES_NETWORK_PUBLIC_CPP_LOADER_REQUEST_H_
