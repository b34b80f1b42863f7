# Adds every folder below ROOT that holds a CMakeLists.txt, parents before children.
function(ostrim_add_tree root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt")
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir "${list_file}" DIRECTORY)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
    add_subdirectory("${dir}" "${CMAKE_BINARY_DIR}/${rel}")
  endforeach()
endfunction()

# ostrim_test(NAME SOURCES a.cpp b.cpp LIBS ostrim_x ...)
# One GoogleTest executable; its cases are discovered as separate CTest tests, named exactly as
# GoogleTest names them (a parameterised case by its name generator's text, never by the bytes of
# its parameter), so that a name reads well and stays the same from build to build.
function(ostrim_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock_main)
  target_compile_definitions(${name} PRIVATE
    OSTRIM_SHARED_DATA="${OSTRIM_SHARED_DATA}"
    OSTRIM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    OSTRIM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT ${OSTRIM_TEST_TIMEOUT})
endfunction()

# ostrim_bench(NAME SOURCES a.cpp LIBS ...)
function(ostrim_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# ostrim_fuzz(NAME SOURCES a.cpp LIBS ... CORPUS dir)
# A libFuzzer target; scripts/fuzz runs it on a copy of its seed corpus (CORPUS, relative to the
# calling folder), found through the file this writes under the build tree.
function(ostrim_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(F_CORPUS)
    file(WRITE "${CMAKE_BINARY_DIR}/fuzz-corpora/${name}" "${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}")
  endif()
endfunction()
