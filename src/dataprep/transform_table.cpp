/*
 * Builds the table that maps each step name to the function that carries it out, with join, append
 * and cast_failures kept in fields of their own.
 */
#include "dataprep/transform_table.hpp"

#include "dataprep/ops_cast.hpp"
#include "dataprep/ops_columns.hpp"
#include "dataprep/ops_combine.hpp"
#include "dataprep/ops_derive.hpp"
#include "dataprep/ops_group.hpp"
#include "dataprep/ops_reshape.hpp"
#include "dataprep/ops_rows.hpp"

namespace vt::dataprep {

Transforms standard_transforms() {
  Transforms transforms;
  auto& b = transforms.builders;
  b["select"] = select;
  b["where"] = where;
  // A second key for the same function, as "derive" and "aggregate" are below: a change to where
  // shows under both names.
  b["filter"] = where;
  b["replace"] = replace;
  b["split"] = split;
  b["fill"] = fill;
  b["clean"] = clean;
  b["dedupe"] = dedupe;
  b["cast"] = cast;
  b["regex"] = regex;
  b["combine"] = combine;
  b["sort"] = sort;
  b["custom"] = custom;
  b["derive"] = custom;
  b["group"] = group;
  b["aggregate"] = group;
  b["pivot"] = pivot;
  b["window"] = window;
  transforms.join = join;
  transforms.append = append;
  transforms.cast_failures = cast_failures;
  return transforms;
}

}  // namespace vt::dataprep
