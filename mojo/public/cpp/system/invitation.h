// Invitations bootstrap message pipes over a new connection between two
// processes: the inviter attaches pipes by name and sends the invitation
// over the connection; the invitee accepts it and extracts the pipes by the
// same names. Both sides may use their ends at once; messages queue until
// the other side is there.
#ifndef MOJO_PUBLIC_CPP_SYSTEM_INVITATION_H_
#define MOJO_PUBLIC_CPP_SYSTEM_INVITATION_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "mojo/public/cpp/platform/platform_handle.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

class OutgoingInvitation {
 public:
  OutgoingInvitation();
  OutgoingInvitation(OutgoingInvitation&&);
  OutgoingInvitation& operator=(OutgoingInvitation&&);
  ~OutgoingInvitation();

  // Returns the local end of a new pipe whose other end travels with the
  // invitation under |name|.
  ScopedMessagePipeHandle AttachMessagePipe(std::string_view name);
  ScopedMessagePipeHandle AttachMessagePipe(uint64_t name);

  // Sends the invitation over |channel|. The process handle is not needed
  // on this system and is accepted for symmetry with other callers.
  static void Send(OutgoingInvitation invitation,
                   int process_handle,
                   PlatformChannelEndpoint channel);

 private:
  std::map<std::string, ScopedMessagePipeHandle> attached_;
};

class IncomingInvitation {
 public:
  IncomingInvitation();
  IncomingInvitation(IncomingInvitation&&);
  IncomingInvitation& operator=(IncomingInvitation&&);
  ~IncomingInvitation();

  // Starts reading the invitation from |channel|; never blocks.
  static IncomingInvitation Accept(PlatformChannelEndpoint channel);

  // The pipe attached under |name|. Usable at once; if the invitation does
  // not carry |name| (or the connection fails) the pipe reports its peer
  // closed.
  ScopedMessagePipeHandle ExtractMessagePipe(std::string_view name);
  ScopedMessagePipeHandle ExtractMessagePipe(uint64_t name);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_INVITATION_H_
