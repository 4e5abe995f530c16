#include "external_mojo/broker/pending_binds.h"

#include <utility>

#include "base/functional/bind.h"

namespace ondrel {

PendingBinds::PendingBinds(const Limits& limits) : limits_(limits) {}

PendingBinds::~PendingBinds() = default;

PendingBinds::Refusal PendingBinds::Add(const BindClient& from,
                                        const std::string& service_name,
                                        const std::string& interface_name,
                                        mojo::ScopedMessagePipeHandle pipe) {
  if (total_ >= limits_.total) return Refusal::kAllFull;
  if (CountForClient(from) >= limits_.per_client) return Refusal::kClientFull;
  if (CountForService(service_name) >= limits_.per_service)
    return Refusal::kServiceFull;
  const uint64_t id = next_id_++;
  auto watcher = std::make_unique<mojo::PeerClosedWatcher>();
  // An end that cannot be watched (not connected yet) still waits; the
  // limits hold it in check.
  watcher->Watch(pipe,
                 base::BindOnce(&PendingBinds::Drop, weak_factory_.GetWeakPtr(),
                                service_name, id));
  by_service_[service_name].push_back(
      Waiting{id, from, interface_name, std::move(pipe), std::move(watcher)});
  ++per_client_[from];
  ++total_;
  return Refusal::kNone;
}

std::vector<PendingBinds::Bind> PendingBinds::Take(
    const std::string& service_name) {
  std::vector<Bind> binds;
  auto service = by_service_.find(service_name);
  if (service == by_service_.end()) return binds;
  for (Waiting& waiting : service->second) {
    waiting.watcher.reset();  // Before the pipe moves on.
    Uncount(waiting.from);
    binds.push_back(
        Bind{std::move(waiting.interface_name), std::move(waiting.pipe)});
  }
  by_service_.erase(service);
  return binds;
}

void PendingBinds::DropClient(const BindClient& client) {
  std::vector<std::pair<std::string, uint64_t>> dropped;
  for (const auto& [service_name, list] : by_service_) {
    for (const Waiting& waiting : list) {
      if (waiting.from == client)
        dropped.emplace_back(service_name, waiting.id);
    }
  }
  for (const auto& [service_name, id] : dropped) Drop(service_name, id);
}

size_t PendingBinds::CountForService(const std::string& service_name) const {
  auto service = by_service_.find(service_name);
  return service == by_service_.end() ? 0 : service->second.size();
}

size_t PendingBinds::CountForClient(const BindClient& client) const {
  auto it = per_client_.find(client);
  return it == per_client_.end() ? 0 : it->second;
}

void PendingBinds::Drop(const std::string& service_name, uint64_t id) {
  auto service = by_service_.find(service_name);
  if (service == by_service_.end()) return;
  WaitingList& list = service->second;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->id != id) continue;
    Uncount(it->from);
    it->watcher.reset();  // Before the pipe it watches closes.
    list.erase(it);
    if (list.empty()) by_service_.erase(service);
    return;
  }
}

void PendingBinds::Uncount(const BindClient& from) {
  auto count = per_client_.find(from);
  if (--count->second == 0) per_client_.erase(count);
  --total_;
}

}  // namespace ondrel
