// Keeping, renaming, replacing, splitting, filling, cleaning and combining columns in a flow.
#include "dataprep/ops/transform_cases.hpp"

namespace vt::dataprep {
namespace {

// The null city gives one row with a missing value. The constant also serves as the expected
// result where the input must pass through unchanged.
const char* kPeople = R"([{"id":1,"name":"Ann","city":"Oslo"},{"id":2,"name":"Bo","city":null}])";

// Select defines the whole output: columns that are not listed disappear, and the order of the
// statements becomes the order of the columns. A statement that names neither a column nor a new
// one is ignored, and if none is left the input passes through.
TEST_F(TransformTest, SelectKeepsRenamesAndAddsColumns) {
  // The expected text is either the rows or an object with the error message. When "name" is
  // absent but its new name "who" exists, that column is used, so a rename can be applied twice
  // without failing. For a new column, a custom_value of null gives null, while leaving it out
  // gives empty text. In the 31-column case c31 is missing from the message, which shows the limit
  // of 30.
  run_all({
      {"listed columns only, in statement order, renamed", kPeople,
       R"({"select":[{"column_name":"name","renamed_name":"who"},{"columnName":"id"}]})",
       R"([{"who":"Ann","id":1},{"who":"Bo","id":2}])"},
      {"a constant column; a null constant gives null", kPeople,
       R"({"select":[{"columnName":"id"},{"new_column_name":"src","custom_value":"web"},
                     {"new_column_name":"none","custom_value":null},{"new_column_name":"blank"}]})",
       R"([{"id":1,"src":"web","none":null,"blank":""},{"id":2,"src":"web","none":null,"blank":""}])"},
      {"a column already renamed by an earlier edit is found under its new name",
       R"([{"who":"Ann"}])", R"({"select":[{"columnName":"name","renamed_name":"who"}]})", R"([{"who":"Ann"}])"},
      {"a struct field", R"([{"p":{"x":1,"y":2}}])", R"({"select":[{"columnName":"p.y","renamed_name":"y"}]})",
       R"([{"y":2}])"},
      {"no usable statement passes the input through", kPeople, R"({"select":[{},{"value":3}]})", kPeople},
      {"a missing column", kPeople, R"({"select":[{"columnName":"age"}]})",
       R"({"error":"There is no column called \"age\". Columns here: id, name, city"})"},
      {"the message lists the first 30 columns only",
       "SELECT 1 AS c1, 2 AS c2, 3 AS c3, 4 AS c4, 5 AS c5, 6 AS c6, 7 AS c7, 8 AS c8, 9 AS c9, 10 AS c10, 11 AS c11, "
       "12 AS c12, 13 AS c13, 14 AS c14, 15 AS c15, 16 AS c16, 17 AS c17, 18 AS c18, 19 AS c19, 20 AS c20, 21 AS c21, "
       "22 AS c22, 23 AS c23, 24 AS c24, 25 AS c25, 26 AS c26, 27 AS c27, 28 AS c28, 29 AS c29, 30 AS c30, 31 AS c31",
       R"({"select":[{"columnName":"age"}]})",
       R"({"error":"There is no column called \"age\". Columns here: c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20, c21, c22, c23, c24, c25, c26, c27, c28, c29, c30"})"},
  });
}

// The result is text for the entire column, even in rows where nothing matched: with "1" replaced
// in n, the second row changes from 2 to "2".
TEST_F(TransformTest, ReplaceRewritesColumnsAsText) {
  // The empty t in the second row is there for the replacement by another column, where an empty
  // text counts as having no value and s stays "xyz".
  const char* rows = R"([{"n":1,"s":"a-b-a","t":"T1"},{"n":2,"s":"xyz","t":""}])";
  // Statements build on each other: s is first set to "q-q", then its "-" is replaced by null,
  // which acts as empty text and leaves "qq". An else_value is read as a column when one has that
  // name and as plain text otherwise, so "t" copies a column and "no" is a word. Row 2 gets the
  // empty input value of t, not the "no" that the second statement writes there.
  run_all({
      {"every occurrence of the found text; a number column becomes text", rows,
       R"({"replace":[{"columnName_1":"s","find_value":"a","value":"o"},{"columnName":"n","find_value":"1","value":"one"}]})",
       R"([{"n":"one","s":"o-b-o","t":"T1"},{"n":"2","s":"xyz","t":""}])"},
      {"without a found text the whole value is set; two statements apply one after the other", rows,
       R"({"replace":[{"columnName":"s","value":"q-q"},{"columnName":"s","find_value":"-","value":null}]})",
       R"([{"n":1,"s":"qq","t":"T1"},{"n":2,"s":"qq","t":""}])"},
      {"another column's value where it has one", rows,
       R"({"replace":[{"columnName":"s","replace_value_source":"column","replace_value_column":"t"}]})",
       R"([{"n":1,"s":"T1","t":"T1"},{"n":2,"s":"xyz","t":""}])"},
      {"only where a condition holds, else the value stays", rows,
       R"({"replace":[{"columnName":"s","value":"big","columnName_2":"n","operation":"greater than","condition_value":1}]})",
       R"([{"n":1,"s":"a-b-a","t":"T1"},{"n":2,"s":"big","t":""}])"},
      {"an else value naming a column, and one that is a text", rows,
       R"({"replace":[{"columnName":"s","value":"one","columnName_2":"n","operation":"=","condition_value":1,
                       "else_value":"t"},
                      {"columnName":"t","value":"yes","columnName_2":"n","operation":"=","condition_value":1,
                       "else_value":"no"}]})",
       R"([{"n":1,"s":"one","t":"yes"},{"n":2,"s":"","t":"no"}])"},
      {"an unknown comparison word leaves the replacement unconditional", rows,
       R"({"replace":[{"columnName":"t","value":"z","columnName_2":"n","operation":"roughly","condition_value":1}]})",
       R"([{"n":1,"s":"a-b-a","t":"z"},{"n":2,"s":"xyz","t":"z"}])"},
      {"under a new name the old column stays", rows,
       R"({"replace":[{"columnName":"s","find_value":"-","value":"+","new_column_name":"s2"}]})",
       R"([{"n":1,"s":"a-b-a","t":"T1","s2":"a+b+a"},{"n":2,"s":"xyz","t":"","s2":"xyz"}])"},
      {"a missing column", rows, R"({"replace":[{"columnName":"u","value":"x"}]})",
       R"({"error":"There is no column called \"u\" to replace in."})"},
  });
}

// Adds exactly two columns whatever the text holds: "a,b,c" gives "a" and "b", and the "c" is
// dropped, not joined to the second part. A null gives two empty texts, not nulls.
TEST_F(TransformTest, SplitAddsTheFirstTwoParts) {
  const char* rows = R"([{"full":"a,b,c"},{"full":"solo"},{"full":null}])";
  // Without a value the delimiter is a comma, and without names the parts are called after the
  // column with _1 and _2. The source column stays unless "case" is true or the word drop in any
  // letter case.
  run_all({
      {"the first two parts; a missing part is empty text", rows, R"({"split":[{"columnName":"full"}]})",
       R"([{"full":"a,b,c","full_1":"a","full_2":"b"},{"full":"solo","full_1":"solo","full_2":""},
           {"full":null,"full_1":"","full_2":""}])"},
      {"named parts, another delimiter, and the column dropped", R"([{"full":"Ann Lee","n":1}])",
       R"({"split":[{"column_name":"full","value":" ","new_column_name_1":"first","new_column_name_2":"last",
                     "case":true}]})",
       R"([{"n":1,"first":"Ann","last":"Lee"}])"},
      {"DROP as a word drops the column too", R"([{"full":"x;y"}])",
       R"({"split":[{"columnName":"full","value":";","case":"drop"}]})", R"([{"full_1":"x","full_2":"y"}])"},
      {"a missing column", rows, R"({"split":[{"columnName":"part"}]})",
       R"({"error":"There is no column called \"part\". Columns here: full"})"},
  });
}

// The fill value is converted to the type of the column, so the text "2000-01-01" fills a DATE and
// "true" fills a BOOLEAN. A statement for a column that does not exist, such as "gone", is passed
// over.
TEST_F(TransformTest, FillFillsEmptyValuesByType) {
  // Written as SQL so that d is a real DATE and b a real BOOLEAN. The column s holds both an empty
  // text and a null, which the empty_too setting treats differently.
  const char* input =
      "SELECT * FROM (VALUES (1, 'a', DATE '2024-01-02', true), (NULL, '', NULL, NULL), (3, NULL, NULL, false)) "
      "v(n, s, d, b)";
  // By default an empty text is filled like a null. With empty_too false only the null becomes
  // "none". A fill value that cannot be converted, such as "soon" for a date, leaves the nulls in
  // place and does not fail the step.
  run_all({
      {"numbers, texts (empty ones too), dates and booleans", input,
       R"({"fill":[{"columnName":"n","value":0},{"columnName":"s","value":"none"},
                   {"columnName":"d","value":"2000-01-01"},{"column_name":"b","value":"true"},
                   {"columnName":"gone","value":1}]})",
       R"([{"n":1,"s":"a","d":"2024-01-02","b":true},{"n":0,"s":"none","d":"2000-01-01","b":true},
           {"n":3,"s":"none","d":"2000-01-01","b":false}])"},
      {"empty texts stay when empty_too is false; a new name keeps the column", input,
       R"({"fill":[{"columnName":"s","value":"none","empty_too":false,"new_column_name":"s2"}],
           "select":[{"columnName":"s"},{"columnName":"s2"}]})",
       R"([{"s":"a","s2":"a"},{"s":"","s2":""},{"s":null,"s2":"none"}])"},
      {"a date that does not read fills nothing", input,
       R"({"fill":[{"columnName":"d","value":"soon"}],"select":[{"columnName":"d"}]})",
       R"([{"d":"2024-01-02"},{"d":null},{"d":null}])"},
  });
}

// Operation words are accepted in any letter case, with blanks or underscores, and the error shows
// the evened-out form: "shout loud" is reported as SHOUT_LOUD. The column is looked up first, so a
// bad operation on a missing column is passed over and raises no error.
TEST_F(TransformTest, CleanTidiesTextByOperation) {
  // The outer blanks, the run of three blanks, the hyphen and the apostrophe each separate one
  // operation from another: trim leaves the inner run alone, and title starts a new word after "-"
  // and after "'".
  const char* rows = R"([{"s":"  hello   wORLD-foo o'neil 42! ","n":7}])";
  run_all({
      {"trim is the default", rows, R"({"clean":[{"columnName":"s"}]})",
       R"([{"s":"hello   wORLD-foo o'neil 42!","n":7}])"},
      {"lower and upper; a number column becomes text", rows,
       R"({"clean":[{"columnName":"s","operation":"lower"},{"columnName":"n","operation":"UPPER"}]})",
       R"([{"s":"  hello   world-foo o'neil 42! ","n":"7"}])"},
      {"title and capitalize start every word with a capital", rows,
       R"({"clean":[{"columnName":"s","operation":"title","new_column_name":"t"},
                    {"columnName":"n","operation":"Capitalize"}]})",
       R"([{"s":"  hello   wORLD-foo o'neil 42! ","n":"7","t":"  Hello   World-Foo O'Neil 42! "}])"},
      {"title of letters outside ASCII and of empty text", R"([{"s":"élan ÉCOLE"},{"s":""},{"s":null}])",
       R"({"clean":[{"columnName":"s","operation":"TITLE"}]})", R"([{"s":"Élan École"},{"s":""},{"s":null}])"},
      {"spaces removed, and runs of spaces made single", R"([{"s":" a  b\tc ","t":" a  b\tc "}])",
       R"({"clean":[{"columnName":"s","operation":"remove spaces"},{"columnName":"t","operation":"single_spaces"}]})",
       R"([{"s":"abc","t":"a b c"}])"},
      {"characters kept or removed", R"([{"s":"Tel: +1 (555) 010-9, ok.","t":"Tel: +1 (555) 010-9, ok."}])",
       R"({"clean":[{"columnName":"s","operation":"numbers only","new_column_name":"digits"},
                    {"columnName":"t","operation":"letters only","new_column_name":"letters"}],
           "select":[{"columnName":"digits"},{"columnName":"letters"}]})",
       R"([{"digits":"1555010-9.","letters":"Tel    ok"}])"},
      {"punctuation removed, without the letters-and-digits-only cleaning that replaced it",
       R"([{"s":"a-b, c!","t":"a_b c"}])",
       R"({"clean":[{"columnName":"t","operation":"REMOVE_PUNCTUATION","new_column_name":"p"}]})",
       R"([{"s":"a-b, c!","t":"a_b c","p":"a_b c"}])"},
      {"letters and digits of every script are kept",
       R"([{"s":"café señor, naïve! №5 Ελλάδα 2024","t":"café señor, naïve! №5 Ελλάδα 2024"}])",
       R"({"clean":[{"columnName":"s","operation":"remove punctuation","new_column_name":"p"},
                    {"columnName":"t","operation":"letters only","new_column_name":"l"}],
           "select":[{"columnName":"p"},{"columnName":"l"}]})",
       R"([{"p":"café señor naïve 5 Ελλάδα 2024","l":"café señor naïve  Ελλάδα "}])"},
      {"accents written as marks stay with their letters", R"([{"s":"cafe\u0301!"}])",
       R"({"clean":[{"columnName":"s","operation":"REMOVE_PUNCTUATION"}]})", R"([{"s":"cafe\u0301"}])"},
      {"a later statement for the same column replaces the earlier one", R"([{"s":"a-b, c!"}])",
       R"({"clean":[{"columnName":"s","operation":"REMOVE_PUNCTUATION","new_column_name":"p"},
                    {"columnName":"s","operation":"remove non alphanumeric","new_column_name":"q"}]})",
       R"([{"s":"a-b, c!","q":"abc"}])"},
      {"an unknown operation", rows, R"({"clean":[{"columnName":"s","operation":"shout loud"}]})",
       R"({"error":"Unknown clean operation 'SHOUT_LOUD'."})"},
      {"a statement for a missing column is passed over", rows, R"({"clean":[{"columnName":"x","operation":"bad"}]})",
       rows},
  });
}

// Both sides are turned into text, and the delimiter is written only between two values that
// exist: "y" with a null gives "y", not "y-". Two nulls give empty text, not null.
TEST_F(TransformTest, CombineJoinsTwoColumnsAsText) {
  const char* rows = R"([{"a":"x","b":1},{"a":"y","b":null},{"a":null,"b":null}])";
  // Without a new name the result is called a_b after its two sources. A statement that names just
  // one column is passed over, but one that names a column the input lacks fails the step.
  run_all({
      {"with a delimiter; a null side is left out with its delimiter", rows,
       R"({"combine":[{"columnName_1":"a","columnName_2":"b","value":"-"}]})",
       R"([{"a":"x","b":1,"a_b":"x-1"},{"a":"y","b":null,"a_b":"y"},{"a":null,"b":null,"a_b":""}])"},
      {"a new name and no delimiter; statements without both columns are passed over", rows,
       R"({"combine":[{"columnName_1":"a","columnName_2":"b","new_column_name":"ab"},{"columnName_1":"a"}]})",
       R"([{"a":"x","b":1,"ab":"x1"},{"a":"y","b":null,"ab":"y"},{"a":null,"b":null,"ab":""}])"},
      {"a missing column", rows, R"({"combine":[{"columnName_1":"a","columnName_2":"c"}]})",
       R"({"error":"There is no column called \"c\". Columns here: a, b"})"},
  });
}

}  // namespace
}  // namespace vt::dataprep
