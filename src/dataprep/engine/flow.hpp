#pragma once
// Reading a flow and its activities (steps) the way every part of data preparation reads them:
// the alternative keys, defaults and statement lists of the flow format. Pure functions over
// vt::Json, which keeps the key order of objects (the order of a step's operations matters).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace vt::dataprep {

// What a step type word makes of a step.
enum class StepKind {
  http_source, file_source, database_source, rows_source,
  file_destination, database_destination, http_destination,
  join, append, sql, transform,
};

// The flow's `activities` that are objects, in list order (pointers into `flow`).
std::vector<const Json*> activities_of(const Json& flow);

// `operatorId` as text (a number gives its decimal text).
std::string step_id(const Json& activity);
// The first non-empty of `activityType`, `activity_type`, `type`, trimmed and lower-cased.
std::string step_type(const Json& activity);
// `name`, else `label`, else the empty text.
std::string step_name(const Json& activity);
// `dependencies` whenever present and not null (even when empty), else `depends_on`; as texts.
std::vector<std::string> step_dependencies(const Json& activity);
// `operations` when it is an object, else an empty object. The reference lives as long as the
// activity.
const Json& step_operations(const Json& activity);
// `settings` when present and not null; else the operations entry under the type word, `call`
// or `settings` (the first element of a non-empty list); else an empty object. The reference
// lives as long as the activity (inline rows can be large, so nothing is copied).
const Json& step_settings(const Json& activity);

// A statement list: the object elements of a list, a lone object as a list of one, else none.
std::vector<Json> statement_list(const Json& value);

StepKind step_kind(std::string_view type_word);
bool is_destination(StepKind kind);
bool is_source(StepKind kind);
// The 18 words of the transform table (select, where, filter, ...).
bool is_transform_word(std::string_view word);

// The operations a transform step runs, in order: every operations entry whose key is a
// transform word or `flatten`, with its value; when there is none and the type word is itself
// a transform word, that one transform with the step's settings.
std::vector<std::pair<std::string, Json>> operation_entries(const Json& activity);

}  // namespace vt::dataprep
