# whisper.cpp (speech to text), from the source that scripts/fetch-whisper puts into
# third_party/whisper.cpp, built here as static libraries for the CPU of any x86-64 machine.
set(VT_WHISPER_DIR ${CMAKE_SOURCE_DIR}/third_party/whisper.cpp)
if(NOT EXISTS ${VT_WHISPER_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "whisper.cpp is missing: run scripts/setup (or make test) first")
endif()
block(SCOPE_FOR VARIABLES)
  # Plain variables decide the options of the source's own CMakeLists (policy CMP0077).
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  set(GGML_NATIVE OFF)
  set(GGML_OPENMP OFF)
  set(WHISPER_BUILD_TESTS OFF)
  set(WHISPER_BUILD_EXAMPLES OFF)
  set(WHISPER_BUILD_SERVER OFF)
  set(WHISPER_ALL_WARNINGS OFF)
  set(WHISPER_CURL OFF)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_subdirectory(${VT_WHISPER_DIR} ${CMAKE_BINARY_DIR}/third_party/whisper.cpp
                   EXCLUDE_FROM_ALL SYSTEM)
endblock()
