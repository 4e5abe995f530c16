// The output stream a debug-command handler writes to. Text travels to the
// tool in pieces, one per Read; Finish ends the command with a status.
// Writes may come from any sequence; they are re-posted to the sequence
// that created the wrapper so text from one sequence keeps its order.
#ifndef IOT_SERVICES_CLI_RESPONDER_WRAPPER_H_
#define IOT_SERVICES_CLI_RESPONDER_WRAPPER_H_

#include <atomic>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "iot_services/cli/mojom/cli.mojom.h"

namespace ondrel {

class ResponderWrapper : public base::RefCountedThreadSafe<ResponderWrapper>,
                         private std::streambuf,
                         public std::ostream {
 public:
  // Read statuses.
  static constexpr int32_t kMoreOutput = 0;
  static constexpr int32_t kFinished = 1;
  static constexpr int32_t kFailed = 2;

  ResponderWrapper();
  ResponderWrapper(const ResponderWrapper&) = delete;
  ResponderWrapper& operator=(const ResponderWrapper&) = delete;

  // Both return whether the tool was still connected at the call.
  bool Write(const std::string& text);
  bool Finish(bool failed);

  void Respond(const std::string& text, int32_t status);
  void OnReadRequest(iot::cli::mojom::ResponseStream::ReadCallback callback);
  // Called when the tool closes its stream.
  void Close() { open_ = false; }

 private:
  friend class base::RefCountedThreadSafe<ResponderWrapper>;
  ~ResponderWrapper() override;

  // std::streambuf: no buffer, every character comes here.
  std::streambuf::int_type overflow(std::streambuf::int_type c) override;

  const base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  std::atomic<bool> open_{true};
  std::string pending_text_;
  int32_t status_ = kMoreOutput;
  bool ready_ = false;
  iot::cli::mojom::ResponseStream::ReadCallback read_callback_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_CLI_RESPONDER_WRAPPER_H_
