# Build conventions shared by every directory of the kit.
#
#   kit_library(<name> <sources...> [LIBS <libs...>])
#       static library holding everything of a program but its main.cpp
#   kit_program(<name> <sources...> [LIBEXEC] [SETUID] [LIBS <libs...>])
#       executable in build/bin/<name>, installed to sbin (mode 0755); with
#       LIBEXEC, as a helper that other programs start, to libexec/netkit;
#       with SETUID, set-user-id to its owner (root in the package), mode 4755
#   kit_unit_test(<name> <sources...> [LIBS <libs...>])
#       GoogleTest executable, each test case registered with ctest
#   kit_e2e_test(<name> <dir>)
#       pytest run over <dir> (relative to the source root), one ctest entry
#   kit_fuzz_target(<name> [LIBS <libs...>])
#       fuzz/<name>.cpp: a libFuzzer binary with KIT_FUZZ, otherwise a replay
#       of fuzz/corpus/<name> registered with ctest

find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

set(KIT_WARNINGS -Wall -Wextra)
if(KIT_SANITIZE OR KIT_FUZZ)
  set(KIT_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${KIT_SAN_FLAGS})
  add_link_options(${KIT_SAN_FLAGS})
endif()
if(KIT_FUZZ)
  # Coverage feedback from every library a fuzz target links, not only its own file.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
add_compile_options(${KIT_WARNINGS})
if(NOT KIT_SANITIZE AND NOT KIT_FUZZ)
  # The hardening the Debian package is built with (dpkg-buildflags with
  # hardening=+all), so that what the tests run is what ships.
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
    -Wformat -Werror=format-security)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

function(_kit_link target)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARGN)
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()

function(kit_library name)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  add_library(${name} STATIC ${K_UNPARSED_ARGUMENTS})
  _kit_link(${name} ${K_LIBS})
endfunction()

# Where helpers go: started by other programs, never by a user.
set(KIT_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR}/netkit)

function(kit_program name)
  cmake_parse_arguments(K "LIBEXEC;SETUID" "" "LIBS" ${ARGN})
  add_executable(${name} ${K_UNPARSED_ARGUMENTS})
  _kit_link(${name} ${K_LIBS})
  set(dest ${CMAKE_INSTALL_SBINDIR})
  if(K_LIBEXEC)
    set(dest ${KIT_INSTALL_HELPERDIR})
  endif()
  set(mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  if(K_SETUID)
    list(APPEND mode SETUID)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${dest} PERMISSIONS ${mode})
endfunction()

function(kit_unit_test name)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  add_executable(${name} ${K_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unit)
  _kit_link(${name} ${K_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KIT_SOURCE=${CMAKE_SOURCE_DIR};KIT_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()

function(kit_e2e_test name dir)
  add_test(NAME e2e.${name}
    COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider -x --tb=short ${CMAKE_SOURCE_DIR}/${dir}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(e2e.${name} PROPERTIES
    ENVIRONMENT "KIT_SOURCE=${CMAKE_SOURCE_DIR};KIT_BIN=${CMAKE_BINARY_DIR}/bin;KIT_BUILD=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 900
    SKIP_RETURN_CODE 5)
endfunction()

function(kit_fuzz_target name)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  set(src ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp)
  if(KIT_FUZZ)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    _kit_link(${name} ${K_LIBS})
  else()
    add_executable(${name}_replay ${src} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    _kit_link(${name}_replay ${K_LIBS})
    add_test(NAME fuzz_replay.${name}
      COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
endfunction()

#   kit_benchmark(<name> <sources...> [LIBS <libs...>])
#       Google Benchmark (or plain) program in build/bench/<name>, run by bench/<area>.sh
find_package(benchmark QUIET)
function(kit_benchmark name)
  cmake_parse_arguments(K "PLAIN" "" "LIBS" ${ARGN})
  add_executable(${name} ${K_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  _kit_link(${name} ${K_LIBS})
  if(NOT K_PLAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endif()
endfunction()

#   kit_wanted(<dir> <var>)
#       <var> is true when <dir> (relative to the source root) lies on or
#       above a path of KIT_ONLY, or KIT_ONLY is empty
function(kit_wanted dir var)
  if(NOT KIT_ONLY)
    set(${var} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(only IN LISTS KIT_ONLY)
    string(FIND "${only}/" "${dir}/" at_start)
    string(FIND "${dir}/" "${only}/" below)
    if(at_start EQUAL 0 OR below EQUAL 0)
      set(${var} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${var} FALSE PARENT_SCOPE)
endfunction()

#   kit_add_subdirectories()
#       add every direct subdirectory that has a CMakeLists.txt, in name order
macro(kit_add_subdirectories)
  file(GLOB _kit_dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _kit_dirs)
  foreach(_kit_dir IN LISTS _kit_dirs)
    file(RELATIVE_PATH _kit_rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${_kit_dir})
    kit_wanted(${_kit_rel} _kit_wanted)
    if(_kit_wanted AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_kit_dir}/CMakeLists.txt)
      add_subdirectory(${_kit_dir})
    endif()
  endforeach()
endmacro()
