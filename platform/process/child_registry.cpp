/*
 * Tracks live members, each held as a shared Member, and ends them all once at shutdown. A caller
 * takes a Start token from BeginStart, and BeginStart refuses once the registry is closed. Through
 * that token the caller adds members, and each added member gets a Registration that removes it
 * again when destroyed or overwritten. EndAll closes the registry and waits until every
 * outstanding Start is gone, so no member can be added after its snapshot. It then sends SIGTERM
 * to the living members, polls them until the grace period runs out, and sends SIGKILL to any
 * still alive.
 */
#include "platform/process/child_registry.h"

#include <signal.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace platform::process {

namespace {

// How often EndAll looks whether the groups it told to end are gone.
constexpr auto kLookInterval = std::chrono::milliseconds(10);

}  // namespace

// The source is left with a null registry, so its destructor and Leave do nothing.
ChildRegistry::Registration::Registration(Registration&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), id_(other.id_) {}

ChildRegistry::Registration& ChildRegistry::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Leave();
    registry_ = std::exchange(other.registry_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

ChildRegistry::Registration::~Registration() { Leave(); }

void ChildRegistry::Registration::Leave() {
  if (registry_ == nullptr) return;
  std::shared_ptr<Member> member;  // destroyed out of the lock
  {
    std::lock_guard lock(registry_->mu_);
    auto it = registry_->members_.find(id_);
    if (it != registry_->members_.end()) {
      member = std::move(it->second);
      registry_->members_.erase(it);
    }
  }
  registry_ = nullptr;
}

// This wakes EndAll, which blocks while any Start is outstanding.
ChildRegistry::Start::~Start() {
  if (registry_ == nullptr) return;
  {
    std::lock_guard lock(registry_->mu_);
    --registry_->starts_;
  }
  registry_->starts_done_.notify_all();
}

ChildRegistry::Registration ChildRegistry::Start::Add(std::shared_ptr<Member> member) {
  std::lock_guard lock(registry_->mu_);
  // Ids begin at 1 and only increase, so a stale Registration can never remove a newer member.
  const uint64_t id = ++registry_->next_id_;
  registry_->members_.emplace(id, std::move(member));
  return Registration(registry_, id);
}

ChildRegistry& ChildRegistry::Program() {
  // The registry is never deleted, so it stays usable during program exit.
  static auto* const registry = new ChildRegistry;
  return *registry;
}

std::optional<ChildRegistry::Start> ChildRegistry::BeginStart() {
  std::lock_guard lock(mu_);
  if (closed_) return std::nullopt;
  ++starts_;
  return Start(this);
}

bool ChildRegistry::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void ChildRegistry::EndAll(std::chrono::nanoseconds grace) {
  // end_mu_ is held for the whole run, so a second caller blocks until the first finishes and then
  // returns at once.
  std::lock_guard end_lock(end_mu_);
  if (ended_) return;
  ended_ = true;
  std::vector<std::shared_ptr<Member>> members;
  {
    std::unique_lock lock(mu_);
    closed_ = true;
    starts_done_.wait(lock, [this] { return starts_ == 0; });
    for (const auto& [id, member] : members_) members.push_back(member);
  }
  // Asked out of the lock: a member's owner may leave the table meanwhile.
  std::erase_if(members, [](const std::shared_ptr<Member>& member) { return !member->Alive(); });
  if (members.empty()) return;
  for (const auto& member : members) member->Signal(SIGTERM);
  auto any_alive = [&] { return std::any_of(members.begin(), members.end(), [](auto& m) { return m->Alive(); }); };
  // The grace period is capped at 24 hours so that adding it to now() cannot overflow.
  const auto deadline =
      std::chrono::steady_clock::now() + std::min<std::chrono::nanoseconds>(grace, std::chrono::hours(24));
  while (any_alive() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kLookInterval);
  for (const auto& member : members) {
    if (member->Alive()) member->Signal(SIGKILL);
  }
}

}  // namespace platform::process
