// The simple URL loader reading a 16 MiB body into a string from a network
// service stand-in on a thread of its own, beside the same body read
// straight from a data pipe into a string (what the loader adds on top).
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/threading/thread.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/test/data_pipe_drainer.h"
#include "services/network/public/cpp/simple_url_loader.h"
#include "services/network/public/cpp/upload_string_pipe_source.h"
#include "services/network/test/test_url_loader_factory.h"
#include "testing/benchmark_compare.h"

namespace network {
namespace {

// Both benchmarks build one Service before the timed loop and move one body per iteration, so
// starting the thread and binding the factory are not measured. The service's factory and pipe
// writers are created, used and destroyed on its own thread, while the benchmark's thread uses the
// remote. The tasks carry a bare Service pointer, which holds because the destructor stops the
// thread before the members go. Every iteration waits for its body and checks the size, so a
// failed or short load stops the run instead of giving a fast number.
constexpr size_t kBodySize = 16 * 1024 * 1024;

// The names must match the registrations below, and "/real_time" is the suffix that UseRealTime()
// adds to them.
BENCHMARK_COMPARE("simple URL loader reading a 16 MiB body",
                  "BM_SimpleURLLoader16MiB/real_time",
                  "BM_DataPipeBody16MiB/real_time", 0);

// The stand-in service and whatever it serves, on the "service" thread.
class Service {
 public:
  // Blocks until the service thread has bound the factory, so factory() is usable as soon as the
  // constructor returns. The calling thread must already have a task executor, because the reply
  // that quits the loop runs there.
  Service() : thread_("service"), body_(kBodySize, 'b') {
    thread_.StartWithOptions(base::Thread::Options(base::MessagePumpType::IO, 0));
    base::RunLoop loop;
    thread_.task_runner()->PostTaskAndReply(
        FROM_HERE,
        base::BindOnce(
            [](Service* self,
               mojo::PendingReceiver<mojom::URLLoaderFactory> receiver) {
              self->factory_ = std::make_unique<test::TestURLLoaderFactory>();
              self->factory_->Clone(std::move(receiver));
              // The handler keeps a pointer to |body_|, which is const and outlives the factory,
              // so the service thread can read it without a lock.
              self->factory_->set_on_load(base::BindRepeating(
                  [](const std::string* body, test::TestLoad* load) {
                    load->RespondWith(*body);
                  },
                  &self->body_));
            },
            this, remote_.BindNewPipeAndPassReceiver()),
        loop.QuitClosure());
    loop.Run();
  }
  // The factory and the writers are destroyed on the thread that used them. Stop() then waits for
  // that task, so |this| is still whole when it runs.
  ~Service() {
    thread_.task_runner()->PostTask(
        FROM_HERE, base::BindOnce(
                       [](Service* self) {
                         self->factory_.reset();
                         self->writers_.clear();
                       },
                       this));
    thread_.Stop();
  }

  mojom::URLLoaderFactory* factory() { return remote_.get(); }

  // Writes the body into |producer| on the service thread.
  void Serve(mojo::ScopedDataPipeProducerHandle producer) {
    thread_.task_runner()->PostTask(
        FROM_HERE,
        base::BindOnce(
            [](Service* self, mojo::ScopedDataPipeProducerHandle producer) {
              // The writer is stored because writing may go on after this task has ended. One is
              // added per call and they are freed together in the destructor.
              auto writer = std::make_unique<UploadStringPipeSource>(self->body_);
              writer->Read(std::move(producer), base::DoNothing());
              self->writers_.push_back(std::move(writer));
            },
            this, std::move(producer)));
  }

 private:
  base::Thread thread_;
  const std::string body_;
  std::unique_ptr<test::TestURLLoaderFactory> factory_;
  std::vector<std::unique_ptr<UploadStringPipeSource>> writers_;
  mojo::Remote<mojom::URLLoaderFactory> remote_;
};

void BM_SimpleURLLoader16MiB(benchmark::State& state) {
  // Comes before the Service, whose constructor already runs a loop on this thread.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  Service service;
  for (auto _ : state) {
    auto request = std::make_unique<LoaderRequest>();
    request->url = url::Url("https://example.com/body");
    std::unique_ptr<SimpleURLLoader> loader =
        SimpleURLLoader::Create(std::move(request), {1});
    base::RunLoop loop;
    size_t size = 0;
    loader->LoadToStringUnbounded(
        service.factory(),
        base::BindOnce(
            [](size_t* size, base::OnceClosure done,
               std::unique_ptr<std::string> body) {
              *size = body ? body->size() : 0;
              std::move(done).Run();
            },
            &size, loop.QuitClosure()));
    loop.Run();
    CHECK_EQ(size, kBodySize);
  }
  // Gives throughput beside time: 10 iterations count as 10 * 16777216 = 167772160 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          kBodySize);
}
BENCHMARK(BM_SimpleURLLoader16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataPipeBody16MiB(benchmark::State& state) {
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  Service service;
  for (auto _ : state) {
    mojo::ScopedDataPipeProducerHandle producer;
    mojo::ScopedDataPipeConsumerHandle consumer;
    CHECK_EQ(mojo::CreateDataPipe(0, producer, consumer), mojo::MOJO_RESULT_OK);
    service.Serve(std::move(producer));
    std::string body;
    // The pieces are joined into a string, so this side pays for building the string as the loader
    // does. The size is checked right afterwards, so the drain has to have reached the end of the
    // pipe.
    mojo::test::DrainDataPipe(
        consumer, base::BindRepeating(
                      [](std::string* body, std::string_view piece) {
                        body->append(piece);
                      },
                      &body));
    CHECK_EQ(body.size(), kBodySize);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          kBodySize);
}
BENCHMARK(BM_DataPipeBody16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace network
