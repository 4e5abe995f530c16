// Canonicalisation and registrable-domain lookup rates over a fixed,
// varied list of URLs.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "url/registry_controlled_domain.h"
#include "url/url.h"

namespace {

std::vector<std::string> MakeUrls(size_t count) {
  // A fixed seed and plain remainders, not library distributions, give the same list on each run,
  // and so the same input to both benchmarks.
  std::mt19937 rng(20261217);
  const char* schemes[] = {"http", "https", "HTTPS", "ws", "file", "ftp"};
  // Mixed case, raw UTF-8, punycode and numeric spellings send hosts down different
  // canonicalisation routes.
  const char* hosts[] = {"Example.COM",     "www.example.co.uk",
                         "a.b.c.d.example", "xn--nxasmq6b.com",
                         "bücher.de",       "straße.example.org",
                         "192.168.0.1",     "0x7f.1",
                         "[0:0::1]",        "sub.domain.github.io"};
  const char* paths[] = {"/a/./b/../c", "/%7euser/%41%42", "/x y/z",
                         "/a/%2e%2E/b", "/deep/path/to/file.html",
                         "\\back\\slash"};
  std::vector<std::string> urls;
  urls.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string url = schemes[rng() % std::size(schemes)];
    url += "://";
    url += hosts[rng() % std::size(hosts)];
    // About a quarter of the URLs get a port from 0 to 65535, so it is seldom a scheme's default.
    if (rng() % 4 == 0) {
      url += ":" + std::to_string(rng() % 65536);
    }
    url += paths[rng() % std::size(paths)];
    if (rng() % 2) {
      url += "?q=" + std::to_string(rng()) + "&s=a b";
    }
    if (rng() % 3 == 0) {
      url += "#frag";
    }
    urls.push_back(std::move(url));
  }
  return urls;
}

void BM_CanonicaliseUrls(benchmark::State& state) {
  const std::vector<std::string> urls = MakeUrls(10000);
  // Input bytes are summed before timing; the rate is per byte of input text, not of canonical
  // output.
  size_t bytes = 0;
  for (const auto& url : urls) {
    bytes += url.size();
  }
  for (auto _ : state) {
    for (const auto& text : urls) {
      url::Url url(text);
      benchmark::DoNotOptimize(url.spec().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * urls.size());
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CanonicaliseUrls);

void BM_RegistrableDomain(benchmark::State& state) {
  // Hosts are canonicalised ahead of the timed loop, so only the domain lookup is measured. They
  // are copied into strings because host() is a view into a Url that is gone at the end of the
  // statement.
  std::vector<std::string> hosts;
  for (const auto& text : MakeUrls(10000)) {
    hosts.emplace_back(url::Url(text).host());
  }
  for (auto _ : state) {
    for (const auto& host : hosts) {
      benchmark::DoNotOptimize(
          url::RegistrableDomain(host, url::PrivateRegistryFilter::kInclude));
    }
  }
  state.SetItemsProcessed(state.iterations() * hosts.size());
}
BENCHMARK(BM_RegistrableDomain);

}  // namespace
