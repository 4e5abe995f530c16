// FakeDockdScript: a list of steps for a FakeDockd and its FakeTablet, one
// per line, run in order on the current sequence. Used by the fake_dockd
// program and by end-to-end runs. Blank lines and lines starting with '#'
// are skipped. Steps:
//
//   wait MS                    pause
//   await-connection [MS]      until a dock is connected (default 10000 ms)
//   await-responses N [MS]     until the tablet holds N responses in all
//   link up|down|resumed|N     send LinkStatus
//   request ID SEQ KIND        send a DockRequest ("-" for an empty id);
//                              KIND is one of RequestKinds()
//   stream HEX                 send raw stream bytes as data frames
//   packet HEX                 send one raw packet (malformed input)
//   answer SEQ ack|nack|withhold   how to answer the dock's frame SEQ
//   default-answer ack|nack|withhold
//   release SEQ ack|nack       send a withheld answer
//   drop                       close the dock's connection
//   expect-no-problems         fail if the tablet found a fault so far
//   quit                       stop here

#ifndef TESTING_DOCKD_FAKE_DOCKD_SCRIPT_H_
#define TESTING_DOCKD_FAKE_DOCKD_SCRIPT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/usb_dock/dock_proto.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_tablet.h"
#include "testing/dockd/transcript.h"

namespace ondrel::testing {

// The request kinds a script can send, in the order --help lists them.
const std::vector<std::string>& RequestKinds();
// A request of |kind| (one of RequestKinds()); nothing for an unknown kind.
std::optional<dock_proto::DockRequest> MakeRequest(const std::string& kind,
                                                   const std::string& id,
                                                   uint64_t sequence_number);

class FakeDockdScript {
 public:
  // None is owned; |transcript| may be null.
  FakeDockdScript(FakeDockd* dockd, FakeTablet* tablet, Transcript* transcript);
  FakeDockdScript(const FakeDockdScript&) = delete;
  FakeDockdScript& operator=(const FakeDockdScript&) = delete;
  ~FakeDockdScript();

  // False with |error| naming the first bad line.
  bool Load(const std::string& text, std::string* error);
  // Runs the steps; |done| gets true when all ran, false when a step
  // failed (timed out or found a fault).
  void Run(base::OnceCallback<void(bool)> done);

 private:
  struct Step {
    std::vector<std::string> words;
    int line = 0;
  };

  void RunNext();
  // False when the step failed.
  bool RunStep(const Step& step);
  // Checks the condition of the step that waits. True when it holds or the
  // next check is scheduled; false when the time is up. Never runs the
  // following steps itself: a wait that settles at once must not start a
  // second run of them beside the one in RunNext().
  bool CheckWait();
  // The scheduled check; goes on with the steps once the wait is over.
  void Poll();
  void Finish(bool success);
  void Note(const std::string& line);

  FakeDockd* const dockd_;
  FakeTablet* const tablet_;
  Transcript* const transcript_;
  std::vector<Step> steps_;
  size_t next_step_ = 0;
  // A step that waits for a condition.
  base::RepeatingCallback<bool()> waiting_for_;
  base::TimeTicks deadline_;
  base::OneShotTimer timer_;
  base::OnceCallback<void(bool)> done_;
  base::WeakPtrFactory<FakeDockdScript> weak_factory_{this};
};

}  // namespace ondrel::testing

#endif  // TESTING_DOCKD_FAKE_DOCKD_SCRIPT_H_
