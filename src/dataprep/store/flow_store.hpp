#pragma once
// The data-prep store's flows: one JSON file per flow in `.dataprep/flows`, saved with every
// secret moved to the secret store and a reference in its place. Safe from any thread:
// writers hold store_lock(), readers see whole files.
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace vt::dataprep {

// What a save does with the flow's `schedule` when the flow is already stored.
enum class ScheduleOnSave {
  as_sent,      // the sent schedule replaces the stored one (schedule changes, imports)
  keep_stored,  // the stored schedule stays, so that a flow sent back by the screen cannot undo
                // what the scheduler wrote (next_run, last_run, a schedule turned off)
};

// Summaries of every readable flow: newest `updated` first, flows without it last, equal
// times in file-name order.
Json list_flows();
// {id, name ("Untitled" when none), updated, created, steps, schedule, last_run}.
Json summary(const Json& flow);
// The stored flow, or nothing.
std::optional<Json> get_flow(const Json& flow_id);
// Saves a copy of the flow: cleaned or new id, `created` kept or set, `updated` set, the name
// cleaned ("Untitled flow" when empty; trimmed; at most 120 characters) and the secrets of
// every step's settings stashed. Returns the flow as saved. Throws StoreFileError when a flow
// file of that id is damaged (see RepairDamagedFiles), and on a write failure.
Json save_flow(const Json& flow, ScheduleOnSave schedule = ScheduleOnSave::as_sent);
// Writes a stored flow back as it is (no stash, no new time or id): the scheduler's schedule
// changes. Callers hold store_lock() from their read to this write.
void write_flow_as_is(const Json& flow);
// A copy of the flow with every step's settings filled in; only to run or preview, never saved.
Json resolve_flow(const Json& flow);
// The same for a flow the caller gives up: filled in where it is, never copied.
Json resolve_flow(Json&& flow);
// Removes the flow and all its runs (its secrets stay in the secret store). An id that cleans
// to nothing removes nothing.
void delete_flow(const Json& flow_id);
// How often a flow of this (cleaned) id was deleted in this process. A run records it when it
// starts; a different count later means its flow was deleted while it ran, and a check made
// under store_lock() holds until the lock is let go.
std::uint64_t times_deleted(const std::string& flow_id);

}  // namespace vt::dataprep
