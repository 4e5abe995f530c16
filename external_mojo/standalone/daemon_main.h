// The daemon's whole life, from process set-up to the run loop that never
// ends; main() of the daemon (and of its test stand-in) calls it.
#ifndef EXTERNAL_MOJO_STANDALONE_DAEMON_MAIN_H_
#define EXTERNAL_MOJO_STANDALONE_DAEMON_MAIN_H_

namespace ondrel {

int DaemonMain(int argc, char** argv);

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_STANDALONE_DAEMON_MAIN_H_
