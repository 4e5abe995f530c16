/*
 * Runs one debug command over Mojo as a chain of callbacks on the current thread. RunDebugCommand
 * blocks in a run loop while the client asks the service for its timeout, then either prints the
 * usage text or runs the words and reads the output stream piece by piece. One timer limits first
 * the wait for the service, then the command. Success, disconnects and timeouts meet in Finish,
 * which stores the exit code and quits the loop.
 */
#include "testing/debug_command/debug_command_client.h"

#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/timer/timer.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "iot_services/cli/mojom/cli.mojom.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {
namespace {

class DebugCommandClient {
 public:
  DebugCommandClient(FILE* out, FILE* err, base::OnceClosure done)
      : out_(out), err_(err), done_(std::move(done)) {}

  void Start(const std::string& broker_path, const std::string& service,
             std::vector<std::string> words) {
    words_ = std::move(words);
    ExternalConnector::Connect(
        broker_path, base::BindOnce(
                         [](std::unique_ptr<ExternalConnector>* slot,
                            std::unique_ptr<ExternalConnector> connector) {
                           *slot = std::move(connector);
                         },
                         &connector_));
    connector_->BindInterface(service, responder_.BindNewPipeAndPassReceiver());
    responder_.set_disconnect_handler(base::BindOnce(
        &DebugCommandClient::Fail, base::Unretained(this),
        "The service closed the connection (no such interface?)"));
    // Started before the first call, so a service that is bound but never replies still ends the
    // run.
    timer_.Start(
        FROM_HERE, kReachTimeout,
        base::BindOnce(&DebugCommandClient::Fail, base::Unretained(this),
                       "The service did not answer"));
    responder_->GetTimeout(
        base::BindOnce(&DebugCommandClient::OnTimeout, base::Unretained(this)));
  }

  int exit_code() const { return exit_code_; }

 private:
  void OnTimeout(uint32_t timeout_ms) {
    // The usage path does not restart the timer: if GetTimeout took 2 of the 5 seconds, GetUsage
    // has 3 left.
    if (words_.empty()) {
      responder_->GetUsage(
          base::BindOnce(&DebugCommandClient::OnUsage, base::Unretained(this)));
      return;
    }
    // Starting the running timer again replaces the reach deadline. OnRead never restarts it, so
    // |timeout_ms| covers the whole command, not each piece of output.
    timer_.Start(
        FROM_HERE, base::TimeDelta::FromMilliseconds(timeout_ms),
        base::BindOnce(&DebugCommandClient::Fail, base::Unretained(this),
                       "The command timed out"));
    responder_->Run(words_, base::BindOnce(&DebugCommandClient::OnStream,
                                           base::Unretained(this)));
  }

  void OnUsage(const std::string& usage) {
    fprintf(out_, "%s\n", usage.c_str());
    Finish(0);
  }

  void OnStream(mojo::PendingRemote<iot::cli::mojom::ResponseStream> stream) {
    stream_.Bind(std::move(stream));
    stream_.set_disconnect_handler(
        base::BindOnce(&DebugCommandClient::Fail, base::Unretained(this),
                       "The service closed the command's output"));
    Read();
  }

  void Read() {
    stream_->Read(
        base::BindOnce(&DebugCommandClient::OnRead, base::Unretained(this)));
  }

  // Status 0 means more output follows, 1 means success, and other values mean failure. The text
  // is written before the status is examined, so the last piece and a failing command's output are
  // printed too.
  void OnRead(const std::string& text, int32_t status) {
    fwrite(text.data(), 1, text.size(), out_);
    fflush(out_);
    if (status == 0) {
      Read();
      return;
    }
    Finish(status == 1 ? 0 : 1);
  }

  void Fail(const char* message) {
    fprintf(err_, "%s\n", message);
    Finish(1);
  }

  // The first outcome wins: running |done_| empties it, so a disconnect that arrives after the
  // result cannot change the exit code.
  void Finish(int exit_code) {
    if (!done_) return;
    exit_code_ = exit_code;
    timer_.Stop();
    std::move(done_).Run();
  }

  FILE* const out_;
  FILE* const err_;
  base::OnceClosure done_;
  std::vector<std::string> words_;
  std::unique_ptr<ExternalConnector> connector_;
  mojo::Remote<iot::cli::mojom::Responder> responder_;
  mojo::Remote<iot::cli::mojom::ResponseStream> stream_;
  base::OneShotTimer timer_;
  int exit_code_ = 1;
};

}  // namespace

int RunDebugCommand(const std::string& broker_path, const std::string& service,
                    const std::vector<std::string>& words, FILE* out,
                    FILE* err) {
  base::RunLoop run_loop;
  DebugCommandClient client(out, err, run_loop.QuitClosure());
  client.Start(broker_path, service, words);
  run_loop.Run();
  return client.exit_code();
}

}  // namespace ondrel
