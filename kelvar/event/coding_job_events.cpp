/*
 * Converts the coding job events to and from the members of their data object. Each event first
 * writes the shared ids through WriteIds and then its own members in declared order. Reading
 * follows the same order through ReadIds and stops at the first member whose JSON type is wrong.
 * The failed and cancelled events both forward to CodingJobEndFields, so their data objects carry
 * the same members and only the envelope's type string tells them apart.
 */
#include "kelvar/event/coding_job_events.h"

namespace kelvar::event {
namespace {

using platform::Status;
using platform::json::ObjectReader;

// task_id is written even when empty, as "task_id":"". The other three ids are left out when
// empty, so a job without a sandbox has no sandbox_id member.
void WriteIds(DataWriter& out, const CodingJobIds& ids) {
  out.String("task_id", ids.task_id);
  out.StringOmitEmpty("workspace_id", ids.workspace_id);
  out.StringOmitEmpty("execution_id", ids.execution_id);
  out.StringOmitEmpty("sandbox_id", ids.sandbox_id);
}

// All four ids are read whether or not they were left out on write. The first failing Get returns
// its error, and the ids after it are not read.
Status ReadIds(const ObjectReader& in, CodingJobIds* ids) {
  PLATFORM_RETURN_IF_ERROR(in.Get("task_id", &ids->task_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("workspace_id", &ids->workspace_id));
  PLATFORM_RETURN_IF_ERROR(in.Get("execution_id", &ids->execution_id));
  return in.Get("sandbox_id", &ids->sandbox_id);
}

}  // namespace

void CodingJobAcceptedEvent::WriteData(DataWriter& out) const {
  // *this binds to the CodingJobIds base, so the ids come before status in the data object.
  WriteIds(out, *this);
  out.String("status", status);
  // affinity_hit is always written, so a false value appears as "affinity_hit":false.
  out.Bool("affinity_hit", affinity_hit);
}
Status CodingJobAcceptedEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(ReadIds(in, this));
  PLATFORM_RETURN_IF_ERROR(in.Get("status", &status));
  return in.Get("affinity_hit", &affinity_hit);
}

void CodingJobStatusEvent::WriteData(DataWriter& out) const {
  WriteIds(out, *this);
  out.String("status", status);
  out.Bool("terminal", terminal);
  out.StringOmitEmpty("message", message);
  out.Bool("consumed", consumed);
}
Status CodingJobStatusEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(ReadIds(in, this));
  PLATFORM_RETURN_IF_ERROR(in.Get("status", &status));
  PLATFORM_RETURN_IF_ERROR(in.Get("terminal", &terminal));
  PLATFORM_RETURN_IF_ERROR(in.Get("message", &message));
  return in.Get("consumed", &consumed);
}

void CodingJobSucceededEvent::WriteData(DataWriter& out) const {
  WriteIds(out, *this);
  out.String("status", status);
  out.Bool("terminal", terminal);
  out.StringOmitEmpty("message", message);
  // result is left out when it is null, {} or [].
  out.JsonOmitEmpty("result", result);
  out.Bool("consumed", consumed);
}
Status CodingJobSucceededEvent::ReadData(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(ReadIds(in, this));
  PLATFORM_RETURN_IF_ERROR(in.Get("status", &status));
  PLATFORM_RETURN_IF_ERROR(in.Get("terminal", &terminal));
  PLATFORM_RETURN_IF_ERROR(in.Get("message", &message));
  PLATFORM_RETURN_IF_ERROR(in.Get("result", &result));
  // The reader's Get takes any JSON value for result, so the object check is done here. Null,
  // whether absent or explicit, passes; a string, number or array fails with the reader's type
  // error for "result", and consumed is then not read.
  if (!result.is_null() && !result.is_object()) return in.TypeError("result", result, "object");
  return in.Get("consumed", &consumed);
}

// The failed and cancelled events forward their WriteData and ReadData here unchanged.
void CodingJobEndFields::Write(DataWriter& out) const {
  WriteIds(out, *this);
  out.String("status", status);
  out.Bool("terminal", terminal);
  out.StringOmitEmpty("message", message);
  out.StringOmitEmpty("error", error);
  out.Bool("consumed", consumed);
}
Status CodingJobEndFields::Read(const ObjectReader& in) {
  PLATFORM_RETURN_IF_ERROR(ReadIds(in, this));
  PLATFORM_RETURN_IF_ERROR(in.Get("status", &status));
  PLATFORM_RETURN_IF_ERROR(in.Get("terminal", &terminal));
  PLATFORM_RETURN_IF_ERROR(in.Get("message", &message));
  PLATFORM_RETURN_IF_ERROR(in.Get("error", &error));
  return in.Get("consumed", &consumed);
}

}  // namespace kelvar::event
