# The harnesses without libFuzzer: each one built with replay_driver.cpp and
# linked with the project's own libraries, as the programs use them, so that
# its seed test (fuzz_NAME_seeds, label `fuzz`) replays every seed in a plain
# build with any compiler. Included by fuzz/CMakeLists.txt when
# VOKT_BUILD_FUZZ is off; the top-level CMakeLists.txt adds fuzz/ then only
# where those libraries are built.

# What a harness may call: the codec, the patch library, quorvane's shared
# library and the platform layer. Static libraries, so each harness takes
# only what it uses; a library a harness names for the fuzz build is one of
# these, or a copy of part of one.
set(VOKT_FUZZ_REPLAY_LINK quorvane_core vokt_platform vokt_patch vokt_app vokt_codec)

# The driver, compiled once for every harness.
add_library(fuzz_replay_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/replay_driver.cpp)
target_compile_options(fuzz_replay_driver PRIVATE ${VOKT_WARNINGS})

function(vokt_fuzz_replay target)
  target_compile_options(${target} PRIVATE ${VOKT_WARNINGS})
  # GCC 12 at -O3 warns of overlapping copies inside std::string's own
  # operator+ where there are none (its bug 105329); the harnesses join
  # strings freely.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/app)
  target_include_directories(${target} SYSTEM PRIVATE
                             ${PROJECT_BINARY_DIR}/app/quorvane/header_only)
  find_package(Threads REQUIRED)
  target_link_libraries(${target} PRIVATE fuzz_replay_driver ${VOKT_FUZZ_REPLAY_LINK}
                                          Threads::Threads)
  set_property(DIRECTORY APPEND PROPERTY VOKT_FUZZ_REPLAYED ${target})
endfunction()

# Once fuzz/CMakeLists.txt is read: the instrumented copies of the code under
# test are left out of the build (no harness links them here), and the seed
# tests get their label.
function(vokt_fuzz_replay_finish)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" AND target MATCHES "^vokt_fuzz_")
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
  if(VOKT_BUILD_TESTS)
    get_property(replayed DIRECTORY PROPERTY VOKT_FUZZ_REPLAYED)
    foreach(target ${replayed})
      set_tests_properties(${target}_seeds PROPERTIES LABELS fuzz)
    endforeach()
    set_tests_properties(fuzz_seeds_reach_long_paths PROPERTIES LABELS fuzz)
  endif()
endfunction()
cmake_language(DEFER CALL vokt_fuzz_replay_finish)
