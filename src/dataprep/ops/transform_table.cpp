/*
 * Fills a fresh Transforms value that maps operation words to the functions building their SQL.
 */
#include "dataprep/ops/transform_table.hpp"

#include "dataprep/ops/cast.hpp"
#include "dataprep/ops/columns.hpp"
#include "dataprep/ops/combine.hpp"
#include "dataprep/ops/derive.hpp"
#include "dataprep/ops/group.hpp"
#include "dataprep/ops/reshape.hpp"
#include "dataprep/ops/rows.hpp"

namespace vt::dataprep {

Transforms standard_transforms() {
  Transforms transforms;
  auto& b = transforms.builders;
  b["select"] = select;
  b["where"] = where;
  // Some words share a builder: filter with where, derive with custom, aggregate with group. A
  // change to one such builder therefore changes both words.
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
  // These three are separate fields, so looking up their names in builders finds nothing.
  transforms.join = join;
  transforms.append = append;
  transforms.cast_failures = cast_failures;
  return transforms;
}

}  // namespace vt::dataprep
