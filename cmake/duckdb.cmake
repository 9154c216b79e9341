# DuckDB 1.4.4 through its C API, fetched by scripts/fetch-duckdb into third_party/duckdb.
set(VT_DUCKDB_DIR ${CMAKE_SOURCE_DIR}/third_party/duckdb)
if(NOT EXISTS ${VT_DUCKDB_DIR}/lib/libduckdb.so OR NOT EXISTS ${VT_DUCKDB_DIR}/include/duckdb.h)
  message(FATAL_ERROR "DuckDB is missing: run scripts/setup (or make test) first")
endif()
add_library(duckdb::duckdb SHARED IMPORTED GLOBAL)
set_target_properties(duckdb::duckdb PROPERTIES
  IMPORTED_LOCATION ${VT_DUCKDB_DIR}/lib/libduckdb.so
  IMPORTED_NO_SONAME TRUE
  INTERFACE_INCLUDE_DIRECTORIES ${VT_DUCKDB_DIR}/include)
# Programs and tests find libduckdb.so where the setup put it.
set(CMAKE_BUILD_RPATH ${VT_DUCKDB_DIR}/lib)
