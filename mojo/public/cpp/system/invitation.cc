/*
 * Passes named pipe ends to another process in a single message over a socket. The sender collects
 * the remote ends by name, then writes the names into the body and the ends into the handle list
 * at matching positions. The receiver handles that message in callbacks on a shared, locked state,
 * while callers may ask for pipes before or after it arrives. An early request gets a pending
 * endpoint that is later given a descriptor or failed; a late one takes the stored pipe.
 */
#include "mojo/public/cpp/system/invitation.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "base/logging.h"
#include "mojo/core/endpoint.h"

namespace mojo {
namespace {

// The key is the number's eight bytes in host order, so it can contain zero bytes: on a
// little-endian machine, 1 becomes 01 and seven zeros.
std::string NameFromNumber(uint64_t name) {
  return std::string(reinterpret_cast<const char*>(&name), sizeof(name));
}

// Invitation message body: uint32 count, then per pipe uint32 length and
// the name's bytes; the pipes travel as handles in the same order.
std::vector<uint8_t> EncodeNames(const std::vector<std::string>& names) {
  std::vector<uint8_t> bytes;
  auto put32 = [&bytes](uint32_t value) {
    uint8_t raw[4];
    memcpy(raw, &value, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
  };
  // Counts and lengths are in host byte order. The single name "ab" encodes to 4 + 4 + 2 = 10
  // bytes.
  put32(static_cast<uint32_t>(names.size()));
  for (const std::string& name : names) {
    put32(static_cast<uint32_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  return bytes;
}

bool DecodeNames(const std::vector<uint8_t>& bytes,
                 std::vector<std::string>* names) {
  size_t offset = 0;
  auto get32 = [&](uint32_t* value) {
    // |offset| never passes the size, so this subtraction cannot wrap around, nor can the one in
    // the length check below.
    if (bytes.size() - offset < 4)
      return false;
    memcpy(value, bytes.data() + offset, 4);
    offset += 4;
    return true;
  };
  uint32_t count;
  if (!get32(&count))
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length;
    if (!get32(&length) || bytes.size() - offset < length)
      return false;
    names->emplace_back(reinterpret_cast<const char*>(bytes.data() + offset),
                        length);
    offset += length;
  }
  // Leftover bytes are an error too. A failure can leave some names already added, so the caller
  // must discard them.
  return offset == bytes.size();
}

}  // namespace

OutgoingInvitation::OutgoingInvitation() = default;
OutgoingInvitation::OutgoingInvitation(OutgoingInvitation&&) = default;
OutgoingInvitation& OutgoingInvitation::operator=(OutgoingInvitation&&) =
    default;
OutgoingInvitation::~OutgoingInvitation() = default;

ScopedMessagePipeHandle OutgoingInvitation::AttachMessagePipe(
    std::string_view name) {
  MessagePipe pipe;
  // Attaching a name again closes the remote end stored before, so only the latest pipe travels.
  attached_[std::string(name)] = std::move(pipe.handle1);
  return std::move(pipe.handle0);
}

ScopedMessagePipeHandle OutgoingInvitation::AttachMessagePipe(uint64_t name) {
  return AttachMessagePipe(NameFromNumber(name));
}

void OutgoingInvitation::Send(OutgoingInvitation invitation,
                              int process_handle,
                              PlatformChannelEndpoint channel) {
  if (!channel.is_valid()) {
    LOG(ERROR) << "Invitation sent over an invalid channel";
    return;  // The attached pipes close, so the local ends see their peers go.
  }
  core::EndpointPtr connection =
      core::Endpoint::Adopt(channel.TakePlatformHandle().ReleaseFD());
  if (!connection) {
    LOG(ERROR) << "Invitation channel is not a socket";
    return;
  }
  std::vector<std::string> names;
  core::RawMessage message;
  for (auto& [name, handle] : invitation.attached_) {
    // Both lists grow in the same pass, so an index means the same pipe in each. Releasing the
    // handle keeps the invitation's destructor from closing an end being sent.
    names.push_back(name);
    message.handles.push_back(handle.release());
  }
  message.bytes = EncodeNames(names);
  connection->Send(std::move(message));
  connection->Close();  // After the invitation has been written.
}

// Shared by the invitation and the connection's callbacks, so it outlives whichever goes first.
// |lock| guards the other fields; once |done| is set, no further pipes are taken in.
struct IncomingInvitation::State {
  std::mutex lock;
  bool done = false;
  std::map<std::string, core::EndpointPtr> received;
  std::map<std::string, core::EndpointPtr> waiting;  // Extracted early.

  void OnMessage(core::RawMessage message) {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> hold(lock);
    if (done)
      return;
    done = true;
    // With the names cleared, the loop below does nothing and the early requests all fail.
    if (!DecodeNames(message.bytes, &names) ||
        names.size() != message.handles.size()) {
      LOG(ERROR) << "Malformed invitation";
      names.clear();
    }
    for (size_t i = 0; i < names.size(); ++i) {
      core::EndpointPtr& pipe = message.handles[i];
      auto it = waiting.find(names[i]);
      if (it == waiting.end()) {
        received[names[i]] = pipe;
        continue;
      }
      // The caller already holds this endpoint, so it takes over the arrived pipe's descriptor
      // instead of being replaced.
      if (pipe)
        it->second->AssignFd(pipe->ReleaseForTransfer());
      else
        it->second->FailPending();
      waiting.erase(it);
    }
    FailWaitingLocked();
  }

  // After a message this finds |waiting| empty. |received| is kept, so pipes that arrived can
  // still be extracted.
  void OnClosed() {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    FailWaitingLocked();
  }

  // Pipes extracted under names the invitation did not bring.
  void FailWaitingLocked() {
    for (auto& [name, pending] : waiting)
      pending->FailPending();
    waiting.clear();
  }
};

IncomingInvitation::IncomingInvitation() = default;
IncomingInvitation::IncomingInvitation(IncomingInvitation&&) = default;
IncomingInvitation& IncomingInvitation::operator=(IncomingInvitation&&) =
    default;
IncomingInvitation::~IncomingInvitation() = default;

IncomingInvitation IncomingInvitation::Accept(PlatformChannelEndpoint channel) {
  IncomingInvitation invitation;
  invitation.state_ = std::make_shared<State>();
  core::EndpointPtr connection;
  if (channel.is_valid())
    connection = core::Endpoint::Adopt(channel.TakePlatformHandle().ReleaseFD());
  if (!connection) {
    LOG(ERROR) << "Invitation accepted from an invalid channel";
    // No callback shares the state yet, so this needs no lock.
    invitation.state_->done = true;
    return invitation;
  }
  core::Endpoint::Client client;
  std::shared_ptr<State> state = invitation.state_;
  client.on_message = [state](core::RawMessage message) {
    state->OnMessage(std::move(message));
  };
  client.on_peer_closed = [state] { state->OnClosed(); };
  // One message, then the connection has served its purpose.
  client.close_with_peer = true;
  connection->SetClient(std::move(client));
  return invitation;
}

ScopedMessagePipeHandle IncomingInvitation::ExtractMessagePipe(
    std::string_view name) {
  if (!state_)
    return ScopedMessagePipeHandle();
  std::lock_guard<std::mutex> hold(state_->lock);
  std::string key(name);
  auto it = state_->received.find(key);
  if (it != state_->received.end()) {
    core::EndpointPtr pipe = std::move(it->second);
    state_->received.erase(it);
    if (!pipe) {
      pipe = core::Endpoint::CreatePending();
      pipe->FailPending();
    }
    return ScopedMessagePipeHandle(std::move(pipe));
  }
  // The lock is held from the check of |done| to the insertion, so the message cannot be handled
  // in between and miss this request.
  core::EndpointPtr pending = core::Endpoint::CreatePending();
  if (state_->done)
    pending->FailPending();
  else
    state_->waiting[key] = pending;
  return ScopedMessagePipeHandle(std::move(pending));
}

ScopedMessagePipeHandle IncomingInvitation::ExtractMessagePipe(uint64_t name) {
  return ExtractMessagePipe(NameFromNumber(name));
}

}  // namespace mojo
