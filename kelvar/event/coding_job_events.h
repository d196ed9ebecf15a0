// -----------------------------------------------------------------------------
// File: coding_job_events.h
// -----------------------------------------------------------------------------
//
// The events of the task tool (kelvar/middleware/task_tool): a coding job
// accepted by the outside task runner, its changes of status while it runs,
// and its end as succeeded, failed or cancelled. They live beside the
// framework's own types so that the registry knows them from its first use,
// before any transcript is read; registry.cpp adds them after the built-in
// types, in the order of this file.
//
// Members are written in field order; a member whose comment says "omitted
// when empty" is left out when it is the empty string or an empty object.
// The host reads these texts: keep the type strings and member names.
//
// Example:
//
//   auto accepted = std::make_shared<CodingJobAcceptedEvent>();
//   accepted->task_id = "t1";
//   accepted->status = "queued";
//   request.Emit(ctx, accepted);
//   // {"type":"coding_job_accepted","data":{"task_id":"t1","status":"queued","affinity_hit":false}}
//
// Plain records; an event is not changed after it has been emitted.

#ifndef KELVAR_EVENT_CODING_JOB_EVENTS_H_
#define KELVAR_EVENT_CODING_JOB_EVENTS_H_

#include <string>

#include <nlohmann/json.hpp>

#include "kelvar/event/event.h"

namespace kelvar::event {

// The ids a task runner gives a job; shared by every coding job event.
struct CodingJobIds {
  std::string task_id;
  std::string workspace_id;  // omitted when empty
  std::string execution_id;  // omitted when empty
  std::string sandbox_id;    // omitted when empty
};

// The runner took the job.
struct CodingJobAcceptedEvent final : StreamEvent, CodingJobIds {
  static constexpr StreamEventType kType = "coding_job_accepted";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string status;
  bool affinity_hit = false;
};

// A changed, not yet terminal status.
struct CodingJobStatusEvent final : StreamEvent, CodingJobIds {
  static constexpr StreamEventType kType = "coding_job_status";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string status;
  bool terminal = false;
  std::string message;  // omitted when empty
  bool consumed = false;
};

struct CodingJobSucceededEvent final : StreamEvent, CodingJobIds {
  static constexpr StreamEventType kType = "coding_job_succeeded";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override;
  platform::Status ReadData(const platform::json::ObjectReader& in) override;

  std::string status;
  bool terminal = false;
  std::string message;    // omitted when empty
  nlohmann::json result;  // an object; omitted when null or empty
  bool consumed = false;
};

// The members of a job that ended without success; the cancelled event has
// the same ones.
struct CodingJobEndFields : CodingJobIds {
  std::string status;
  bool terminal = false;
  std::string message;  // omitted when empty
  std::string error;    // omitted when empty
  bool consumed = false;

  void Write(DataWriter& out) const;
  platform::Status Read(const platform::json::ObjectReader& in);
};

struct CodingJobFailedEvent final : StreamEvent, CodingJobEndFields {
  static constexpr StreamEventType kType = "coding_job_failed";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override { Write(out); }
  platform::Status ReadData(const platform::json::ObjectReader& in) override { return Read(in); }
};

struct CodingJobCancelledEvent final : StreamEvent, CodingJobEndFields {
  static constexpr StreamEventType kType = "coding_job_cancelled";
  StreamEventType Name() const override { return kType; }
  void WriteData(DataWriter& out) const override { Write(out); }
  platform::Status ReadData(const platform::json::ObjectReader& in) override { return Read(in); }
};

}  // namespace kelvar::event

#endif  // KELVAR_EVENT_CODING_JOB_EVENTS_H_
