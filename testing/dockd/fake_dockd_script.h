// FakeDockdScript: a list of steps for a FakeDockd and its FakeTablet, one
// per line, run in order on the current sequence. Used by the fake_dockd
// program and by end-to-end runs. Blank lines and lines starting with '#'
// are skipped. Steps:
//
//   wait MS                    pause
//   limit MS                   time limit of the waiting steps that follow
//                              (default 10000 ms)
//   await-connection [MS]      until a dock is connected
//   await-disconnection [MS]   until no dock is connected (its connection
//                              ended)
//   await-responses N [MS]     until the tablet holds N responses in all
//   link up|down|resumed|N     send LinkStatus
//   request ID SEQ KIND        send a DockRequest ("-" for an empty id);
//                              KIND is one of RequestKinds()
//   status ID SEQ SECONDS      a status request: the user was last active
//                              SECONDS ago
//   authenticate ID SEQ NONCE  an authentication request; the tablet checks
//                              the answer's signature against the
//                              certificate the dock sends
//   set-time ID SEQ SECONDS [ZONE]   set the dock's clock (and zone)
//   configure ID SEQ SETTING VALUE   a dock setting: opted_in or
//                              setup_completed (true|false), or vrd_id
//   feedback ID SEQ UUID       ask for a feedback report
//   ota-push ID SEQ FILE CHUNK [foreground] [fdr] [no-sha1|wrong-sha1]
//            [unfinished]      the file as an OTA image in chunks of CHUNK
//                              bytes, sequence numbers from SEQ; unfinished:
//                              all but the last chunk
//   dcs-push ID SEQ FILE CHUNK the file as a configuration push
//   acknowledge-metrics on|off answer each metrics log with success
//   expect-reply ID SEQ TYPE [TEXT]  until the reply to (ID, SEQ) came; it
//                              must have response type TYPE and its
//                              description must hold TEXT
//   expect-event CASE [TEXT]   until a message the dock started itself,
//                              with vendor part CASE and TEXT in its
//                              description, came (each is taken once)
//   expect-event-any CASE [TEXT]   as expect-event, for messages whose order
//                              is not fixed: one that came before those
//                              taken so far counts too
//   expect-crash-file NAME FILE  until a crash-report file NAME (such as
//                              upload_file_minidump.dmp) came whole from the
//                              dock; it must hold what FILE holds (each is
//                              taken once)
//   stream HEX                 send raw stream bytes as data frames
//   packet HEX                 send one raw packet (malformed input)
//   answer SEQ ack|nack|withhold   how to answer the dock's frame SEQ
//   default-answer ack|nack|withhold
//   release SEQ|all ack|nack   send a withheld answer (all: every one, in
//                              the order the frames came)
//   drop                       close the dock's connection
//   dockd-restart MS           dockd goes away (socket and connection) and
//                              listens again after MS
//   expect-no-problems         fail if the tablet found a fault so far
//   quit                       stop here
//
// A program may add steps of its own (HostActions): the world around the
// dock, such as its sensors, peers and process.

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
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_tablet.h"
#include "testing/dockd/tablet_requests.h"
#include "testing/dockd/transcript.h"

namespace ondrel::testing {

class FakeDockdScript {
 public:
  enum class Progress { kRunning, kPassed, kFailed };

  // Steps that the program embedding the script runs itself.
  class HostActions {
   public:
    virtual ~HostActions() = default;
    // Whether |words| is a well-formed step of this program.
    virtual bool Knows(const std::vector<std::string>& words) = 0;
    // Starts the step. The script then asks Poll() every 10 ms until the
    // step ended or the time limit passed.
    virtual void Start(const std::vector<std::string>& words) = 0;
    virtual Progress Poll() = 0;
  };

  static constexpr base::TimeDelta kDefaultLimit = base::Milliseconds(10000);

  // None is owned; |transcript| and |host_actions| may be null.
  FakeDockdScript(FakeDockd* dockd, FakeTablet* tablet, Transcript* transcript,
                  HostActions* host_actions = nullptr);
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

  bool Valid(const std::vector<std::string>& words);
  void RunNext();
  // False when the step failed.
  bool RunStep(const Step& step);
  // Sends |requests| in order.
  void SendAll(const std::vector<dock_proto::DockRequest>& requests);
  // Waits for |condition| within the current limit.
  bool Await(base::RepeatingCallback<Progress()> condition);
  // Checks the condition of the step that waits. True when it passed or
  // the next check is scheduled; false when it failed or the time is up.
  // Never runs the following steps itself: a wait that settles at once must
  // not start a second run of them beside the one in RunNext().
  bool CheckWait();
  // The scheduled check; goes on with the steps once the wait is over.
  void Poll();
  Progress CheckReply(const std::string& id, uint64_t sequence_number,
                      const std::string& type, const std::string& text);
  Progress CheckCrashFile(const std::string& name, const std::string& expected);
  void Finish(bool success);
  void Note(const std::string& line);

  FakeDockd* const dockd_;
  FakeTablet* const tablet_;
  Transcript* const transcript_;
  HostActions* const host_actions_;
  std::vector<Step> steps_;
  size_t next_step_ = 0;
  base::TimeDelta limit_ = kDefaultLimit;
  // A step that waits for a condition.
  base::RepeatingCallback<Progress()> waiting_for_;
  base::TimeTicks deadline_;
  base::OneShotTimer timer_;
  base::OnceCallback<void(bool)> done_;
  base::WeakPtrFactory<FakeDockdScript> weak_factory_{this};
};

}  // namespace ondrel::testing

#endif  // TESTING_DOCKD_FAKE_DOCKD_SCRIPT_H_
