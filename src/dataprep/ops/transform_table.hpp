#pragma once
// The transform table: every operation word with its query builder, plus the join, append and
// cast-failure builders, as the engine takes them.
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// The 18 operation words (select, where, filter, replace, split, fill, clean, dedupe, cast,
// regex, combine, sort, custom, derive, group, aggregate, pivot, window) and the three other
// builders.
Transforms standard_transforms();

}  // namespace vt::dataprep
