# Build helpers shared by every folder.

# qv_library(<name> [DEPS <targets>...])
# A static, position-independent library from every .cc file below the calling
# folder. Headers are included as "<folder>/<file>.h" relative to src/.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QV_LIBRARIES ${name})
endfunction()

# qv_tests(<folder under tests/> LIBS <targets>... [NEEDS <targets>...])
# One test program per *_test.cc file in the folder, registered with CTest
# test by test. NEEDS names targets that must have run before the tests can
# (the built format library), so that building one test target alone builds
# what it reads.
include(GoogleTest)
function(qv_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;NEEDS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/tests/${folder})
  if(NOT EXISTS ${dir})
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cc)
  string(REPLACE "/" "_" prefix ${folder})
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${prefix}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} qv_test_support GTest::gmock GTest::gtest_main)
    if(ARG_NEEDS)
      add_dependencies(${exe} ${ARG_NEEDS})
    endif()
    # A line "// ctest-label: threads" in the file puts its tests in the
    # ThreadSanitizer run.
    file(STRINGS ${src} label_lines REGEX "^// ctest-label: ")
    set(labels "")
    foreach(line ${label_lines})
      string(REGEX REPLACE "^// ctest-label: *" "" l "${line}")
      list(APPEND labels ${l})
    endforeach()
    if(NOT labels)
      set(labels none)
    endif()
    # Tests that time real audio ("realtime") run alone, so that a busy
    # parallel run cannot stretch what they measure.
    set(serial FALSE)
    if("realtime" IN_LIST labels)
      set(serial TRUE)
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}"
                 RUN_SERIAL ${serial}
                 ENVIRONMENT "QV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
    # Where the build puts what tests may read (the built format library).
    target_compile_definitions(${exe} PRIVATE QV_BUILD_DIR="${PROJECT_BINARY_DIR}")
  endforeach()
endfunction()

# Every library built so far, for programs (tools, benchmarks) that may use any.
function(qv_all_libraries out)
  get_property(libs GLOBAL PROPERTY QV_LIBRARIES)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
