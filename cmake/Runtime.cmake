# rt_library(NAME DIR dir DEPS libs... [PRIVATE_DEPS libs...])
# Collects every .cpp below DIR (recursively) into one shared library.
function(rt_library name)
  cmake_parse_arguments(RT "" "DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT RT_DIR)
    set(RT_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${RT_DIR}/*.cpp)
  # launcher/main/ holds executables, not library code.
  list(FILTER srcs EXCLUDE REGEX "^${RT_DIR}/main/")
  if(srcs)
    add_library(${name} SHARED ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${RT_DEPS} PRIVATE ${RT_PRIVATE_DEPS})
    # Nothing replaces a library's own functions from outside (no preloading, no interposing
    # definitions), so a call inside a library goes straight to its target, not through the PLT.
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
    # Clang puts the sanitizer runtimes into executables only, so in the Fuzz build a library
    # leaves those symbols to the program that loads it; the GCC builds check the layering.
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Fuzz")
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${RT_DEPS} ${RT_PRIVATE_DEPS})
  endif()
endfunction()

# rt_tests(NAME DIR dir DEPS libs...)
# GoogleTest executables: NAME from the .cpp files directly in DIR, and NAME_<sub> from each
# sub-folder, so one area's unfinished test cannot stop another's from building. Each test case is
# its own ctest entry (labelled with its executable), so ctest -j runs them in parallel.
include(GoogleTest)
function(rt_test_executable name srcs deps)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${deps} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    RT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" RT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${name} TIMEOUT 300)
endfunction()

function(rt_tests name)
  cmake_parse_arguments(RT "" "DIR" "DEPS" ${ARGN})
  file(GLOB top CONFIGURE_DEPENDS ${RT_DIR}/*.cpp)
  if(top)
    rt_test_executable(${name} "${top}" "${RT_DEPS}")
  endif()
  file(GLOB children LIST_DIRECTORIES true ${RT_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child})
      get_filename_component(sub ${child} NAME)
      file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${child}/*.cpp)
      if(srcs)
        rt_test_executable(${name}_${sub} "${srcs}" "${RT_DEPS}")
      endif()
    endif()
  endforeach()
endfunction()
