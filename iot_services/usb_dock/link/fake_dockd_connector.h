// FakeDockdConnector: a DockdConnector for tests of its users. It keeps
// each send with its completion until the test completes it, and lets the
// test deliver data and link events as dockd would.

#ifndef IOT_SERVICES_USB_DOCK_LINK_FAKE_DOCKD_CONNECTOR_H_
#define IOT_SERVICES_USB_DOCK_LINK_FAKE_DOCKD_CONNECTOR_H_

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "iot_services/usb_dock/link/dock_proto.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/dockd_connector.h"

namespace ondrel {

class FakeDockdConnector : public DockdConnector {
 public:
  struct PendingSend {
    std::string data;
    SendDoneCallback done;
  };

  bool CalledOnValidSequence() const override { return true; }
  void Start(DataCallback data_callback,
             ConnectionCallback connection_callback) override {
    ++start_count_;
    data_callback_ = std::move(data_callback);
    connection_callback_ = std::move(connection_callback);
  }
  // Like the real connector: every send in flight fails, oldest first.
  void Stop() override {
    ++stop_count_;
    std::vector<PendingSend> sends = std::move(sends_);
    sends_.clear();
    for (PendingSend& send : sends) {
      if (send.done) std::move(send.done).Run(false);
    }
  }
  void Send(std::string data, SendDoneCallback done) override {
    sent_.push_back(data);
    sends_.push_back({std::move(data), std::move(done)});
  }
  void MarkConnectionWorking() override { ++marked_working_; }
  base::TimeDelta TimeDataHeld() const override { return time_data_held_; }

  void ReceiveData(std::string data) { data_callback_.Run(std::move(data)); }
  void ReceiveLinkEvent(HostLinkEvent event) {
    connection_callback_.Run(event);
  }
  // Completes the oldest send still waiting.
  void CompleteOldestSend(bool success) {
    PendingSend send = std::move(sends_.front());
    sends_.erase(sends_.begin());
    std::move(send.done).Run(success);
  }

  // Every send so far, parsed as length-delimited DockResponses; a send
  // that is not exactly one fails the test.
  std::vector<dock_proto::DockResponse> SentResponses() const {
    std::vector<dock_proto::DockResponse> responses;
    for (const std::string& data : sent_) {
      const std::optional<LengthPrefix> prefix = DecodeLengthPrefix(data);
      dock_proto::DockResponse response;
      if (prefix && prefix->message_size() == data.size() &&
          response.ParseFromString(data.substr(prefix->prefix_size))) {
        responses.push_back(std::move(response));
      } else {
        ADD_FAILURE() << "sent " << data.size()
                      << " bytes that are not one length-delimited "
                         "DockResponse: "
                      << testing::PrintToString(data);
      }
    }
    return responses;
  }

  size_t pending_sends() const { return sends_.size(); }
  int start_count() const { return start_count_; }
  int stop_count() const { return stop_count_; }
  bool started() const { return static_cast<bool>(data_callback_); }
  int marked_working() const { return marked_working_; }
  // What TimeDataHeld() says: the test holds data by adding to it.
  void AddTimeDataHeld(base::TimeDelta time) { time_data_held_ += time; }

 private:
  DataCallback data_callback_;
  ConnectionCallback connection_callback_;
  std::vector<PendingSend> sends_;
  std::vector<std::string> sent_;
  int start_count_ = 0;
  int stop_count_ = 0;
  int marked_working_ = 0;
  base::TimeDelta time_data_held_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_FAKE_DOCKD_CONNECTOR_H_
