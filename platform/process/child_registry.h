// -----------------------------------------------------------------------------
// File: child_registry.h
// -----------------------------------------------------------------------------
//
// The children a program must end on its way out, in one table: every process
// group it started and still holds (a command still running, a background
// session, a start under way). EndAll ends them all at once, the same way on
// every way out: SIGTERM to each group, then SIGKILL to each still there once
// the grace period has passed.
//
// Example:
//
//   ChildRegistry& children = ChildRegistry::Program();
//   {
//     std::optional<ChildRegistry::Start> start = children.BeginStart();
//     if (!start) return Error("the program is exiting");
//     auto child = Child::Spawn(options);           // under the start
//     registration = start->Add(std::make_shared<MyGroup>(...));
//   }
//   ...
//   children.EndAll(std::chrono::seconds(2));       // shutdown, end of input, SIGTERM
//
// Starts and the exit: a start is made while a Start lives. EndAll first
// refuses new starts, then waits for the starts under way, so that a child
// started while the program exits is ended with the others instead of
// outliving it.
//
// Thread-safe. A Member's methods run on the thread that calls EndAll, beside
// whatever else the member's owner does.

#ifndef PLATFORM_PROCESS_CHILD_REGISTRY_H_
#define PLATFORM_PROCESS_CHILD_REGISTRY_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform::process {

// The code of the error a start gets once the program's exit has begun.
inline constexpr std::string_view kProgramExiting = "program_exiting";

class ChildRegistry {
 public:
  // One process group the program started.
  class Member {
   public:
    virtual ~Member() = default;
    // Sends `sig` to the whole group; failures are not reported.
    virtual void Signal(int sig) = 0;
    // Whether anything of the group is still there (its leader unreaped, or
    // members left in it that are still the owner's).
    virtual bool Alive() const = 0;
  };

  // Keeps a member in the table; it leaves the table when this goes. The
  // member itself may live on a little in an EndAll under way.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class ChildRegistry;
    Registration(ChildRegistry* registry, uint64_t id) : registry_(registry), id_(id) {}
    void Leave();
    ChildRegistry* registry_ = nullptr;
    uint64_t id_ = 0;
  };

  // A start under way: EndAll waits until it goes. Children started while
  // it lives and added through it are ended by EndAll.
  class Start {
   public:
    Start(Start&& other) noexcept : registry_(other.registry_) { other.registry_ = nullptr; }
    Start& operator=(Start&&) = delete;
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;
    ~Start();

    // Puts `member` in the table.
    Registration Add(std::shared_ptr<Member> member);

   private:
    friend class ChildRegistry;
    explicit Start(ChildRegistry* registry) : registry_(registry) {}
    ChildRegistry* registry_;
  };

  ChildRegistry() = default;
  ChildRegistry(const ChildRegistry&) = delete;
  ChildRegistry& operator=(const ChildRegistry&) = delete;
  // Every Start and Registration must have gone before.
  ~ChildRegistry() = default;

  // The registry of the whole program, whose EndAll it calls on every way
  // out. Never destroyed: threads may still start children while the
  // program exits.
  static ChildRegistry& Program();

  // A new start; nullopt once EndAll has begun.
  std::optional<Start> BeginStart();

  // Whether EndAll has begun: no start is admitted any more.
  bool Closed() const;

  // Ends every member in the table: refuses new starts, waits for those
  // under way, sends SIGTERM to each member that is Alive, waits until none
  // is or `grace` has passed (looking every few milliseconds: nothing tells
  // when a group empties), then sends SIGKILL to each still Alive. A second
  // call, from any thread, returns once the first has sent its last signal.
  // Nothing is reaped here: reaping stays with the members' owners.
  void EndAll(std::chrono::nanoseconds grace);

 private:
  mutable std::mutex mu_;  // guards everything below
  std::condition_variable starts_done_;
  bool closed_ = false;
  int starts_ = 0;  // Starts alive
  uint64_t next_id_ = 0;
  std::map<uint64_t, std::shared_ptr<Member>> members_;

  // Held for the whole of EndAll, so that a second call waits for the first.
  std::mutex end_mu_;
  bool ended_ = false;  // guarded by end_mu_
};

}  // namespace platform::process

#endif  // PLATFORM_PROCESS_CHILD_REGISTRY_H_
