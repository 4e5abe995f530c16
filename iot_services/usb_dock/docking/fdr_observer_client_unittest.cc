/*
 * Runs FdrObserverClient against a fake service over a real broker in the same process, with the
 * service and the client on separate connectors. A bind request travels from the client through
 * the broker to the fake, which takes the client's observer and sends states back; each arrives in
 * states_ as an int. Tests wait on states_ or on a bind count, because messages take time to cross
 * the broker. Mock time lets them measure how soon a lost or refused connection is tried again.
 */
#include "iot_services/usb_dock/docking/fdr_observer_client.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/public/cpp/external_service.h"
#include "external_mojo/test/test_util.h"
#include "gtest/gtest.h"
#include "iot_services/fdr/fdr_service.h"
#include "iot_services/usb_dock/docking/test/reconnect_expectations.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote_set.h"

namespace ondrel {
namespace {

using iot::fdr::mojom::FdrObserver;
using iot::fdr::mojom::FdrState;

// The factory-reset service as its observers see it: a new observer hears
// the current state at once, every observer hears each change.
class FakeFdrService : public ExternalService,
                       public iot::fdr::mojom::FdrService {
 public:
  FakeFdrService() {
    AddInterface<iot::fdr::mojom::FdrService>(base::BindRepeating(
        [](FakeFdrService* service,
           mojo::PendingReceiver<iot::fdr::mojom::FdrService> receiver) {
          // Counts pipes opened, not observers added, so a test can tell a rebind from a repeated
          // state on the same pipe.
          ++service->binds;
          service->receivers_.Add(service, std::move(receiver));
        },
        this));
  }

  void AddObserver(mojo::PendingRemote<FdrObserver> observer) override {
    // Add() returns the new observer's id, so the current state goes to that observer alone and
    // earlier ones hear no repeat.
    observers_.Get(observers_.Add(std::move(observer)))
        ->OnFdrStateChanged(state_);
  }
  void PerformFdr() override {}

  // Sends even when the state is unchanged, and keeps it for observers added later.
  void SetState(FdrState state) {
    state_ = state;
    for (auto& observer : observers_) observer->OnFdrStateChanged(state);
  }
  // As if the service went away.
  void CloseAll() {
    // Closes the pipes but leaves the broker registration and state_ alone, so a client that binds
    // again succeeds and hears the old state once more.
    receivers_.Clear();
    observers_.Clear();
  }

  int binds = 0;

 private:
  FdrState state_ = FdrState::kIdle;
  mojo::ReceiverSet<iot::fdr::mojom::FdrService> receivers_;
  mojo::RemoteSet<FdrObserver> observers_;
};

class FdrObserverClientTest : public ::testing::Test {
 protected:
  FdrObserverClientTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    broker_ = std::make_unique<ExternalMojoBroker>(
        temp_dir_.GetPath().Append("broker").value());
    connector_ = test::ConnectInProcess(broker_.get());
    service_connector_ = test::ConnectInProcess(broker_.get());
    client_ = std::make_unique<FdrObserverClient>(connector_.get());
  }

  void Start() {
    client_->Start(base::BindRepeating(
        [](std::vector<int>* states, int state) { states->push_back(state); },
        &states_));
  }

  // Declared first so that it exists before the broker and connectors and outlives them.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> connector_;
  std::unique_ptr<ExternalConnector> service_connector_;
  std::unique_ptr<FdrObserverClient> client_;
  std::vector<int> states_;
};

TEST_F(FdrObserverClientTest, EveryStateReachesTheCallbackAsReported) {
  FakeFdrService service;
  service_connector_->RegisterService(kFdrServiceName, &service);
  Start();
  test::RunUntil([&] { return !states_.empty(); });
  EXPECT_EQ(states_, std::vector<int>{0});

  // The repeated kCountdown must arrive twice: four reports in all, counting the initial 0.
  service.SetState(FdrState::kCountdown);
  service.SetState(FdrState::kCountdown);
  service.SetState(FdrState::kResetStarting);
  test::RunUntil([&] { return states_.size() == 4; });
  EXPECT_EQ(states_, (std::vector<int>{0, 2, 2, 3}));
}

TEST_F(FdrObserverClientTest, BindWaitsForTheServiceToRegister) {
  Start();
  // Ten seconds without a service must not pile up requests: the service later sees a single bind.
  env_.FastForwardBy(base::TimeDelta::FromSeconds(10));
  FakeFdrService service;
  service_connector_->RegisterService(kFdrServiceName, &service);
  test::RunUntil([&] { return !states_.empty(); });
  EXPECT_EQ(states_, std::vector<int>{0});
  EXPECT_EQ(service.binds, 1);
}

TEST_F(FdrObserverClientTest, LostServiceIsBoundAgainAtOnceAndTellsTheState) {
  FakeFdrService service;
  service_connector_->RegisterService(kFdrServiceName, &service);
  // No observer exists yet, so this only sets what the first report will say: 2 instead of 0.
  service.SetState(FdrState::kCountdown);
  Start();
  test::RunUntil([&] { return !states_.empty(); });
  EXPECT_EQ(states_, std::vector<int>{2});

  const base::TimeTicks closed = base::TimeTicks::Now();
  service.CloseAll();
  test::RunUntil([&] { return states_.size() == 2; });
  EXPECT_LE(base::TimeTicks::Now() - closed, test::kAtOnce);
  EXPECT_EQ(service.binds, 2);
  EXPECT_EQ(states_, (std::vector<int>{2, 2}));
}

TEST_F(FdrObserverClientTest, RefusingServiceIsAskedLessAndLessOften) {
  // Takes each bind and closes it at once.
  auto refusing = std::make_unique<test::RecordingService>();
  refusing->on_bind = base::BindRepeating(
      [](test::RecordingService* service) { service->pipes.clear(); },
      refusing.get());
  service_connector_->RegisterService(kFdrServiceName, refusing.get());
  Start();
  std::vector<base::TimeTicks> bind_times;
  // Ten bind times give the nine gaps that ExpectBackOff() checks, about 16.3 s of mock time in
  // all.
  for (size_t binds = 1; binds <= 10; ++binds) {
    test::RunUntil([&] { return refusing->binds.size() >= binds; });
    bind_times.push_back(base::TimeTicks::Now());
  }
  test::ExpectBackOff(bind_times);

  // Once the service answers, a later loss is repaired at once again.
  FakeFdrService service;
  service_connector_->RegisterService(kFdrServiceName, &service);
  refusing.reset();  // The new registration takes over.
  test::RunUntil([&] { return !states_.empty(); });
  const base::TimeTicks closed = base::TimeTicks::Now();
  service.CloseAll();
  test::RunUntil([&] { return states_.size() == 2; });
  EXPECT_LE(base::TimeTicks::Now() - closed, test::kAtOnce);
  // One bind ended the back-off and one followed the loss. The second came at once, so a state
  // received must have reset the delay.
  EXPECT_EQ(service.binds, 2);
}

}  // namespace
}  // namespace ondrel
