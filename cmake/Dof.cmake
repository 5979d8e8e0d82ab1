# Helpers shared by every directory's CMakeLists.txt.

include(GoogleTest)

# Warnings are errors in the project's own code (not in system headers).
function(dof_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align
        -Wformat=2 -Werror)
endfunction()

# dof_test(NAME SOURCES src... LIBS lib... [LABELS l...])
# A GoogleTest program in build/bin, each test case its own CTest test.
# Tests run from the build tree's top with the repository's path in
# DOF_SOURCE_DIR, so that fixtures under tests/ and content/ can be found.
function(dof_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    dof_warnings(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    # What several test programs share: tests/support.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_compile_definitions(${name} PRIVATE
        DOF_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DOF_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60)
    # The environment and labels are set on the discovered tests by a file
    # ctest reads after the discovery's own: list values handed to
    # gtest_discover_tests's PROPERTIES lose their separators on the way
    # (only the first variable would arrive), and an empty LABELS would eat
    # the next property's name.
    # intercept_tls_get_addr=0: the __tls_get_addr interceptor of GCC's
    # sanitizer runtime (up to GCC 13) takes any dynamic TLS block that
    # happens to start 16 bytes into a page for one with a glibc 2.19
    # header, and hands the leak check a bogus range to scan; the check's
    # tracer then dies at exit ("Tracer caught signal 11") after a passing
    # test, depending only on where the blocks landed.
    set(test_environment
        "DOF_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
        "DOF_BINARY_DIR=${PROJECT_BINARY_DIR}"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0"
        "UBSAN_OPTIONS=print_stacktrace=1")
    set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${properties_file}
        "foreach(test IN LISTS ${name}_TESTS)\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${test_environment}]==])\n")
    if(T_LABELS)
        file(APPEND ${properties_file}
            "    set_tests_properties(\"\${test}\" PROPERTIES LABELS [==[${T_LABELS}]==])\n")
    endif()
    file(APPEND ${properties_file} "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# dof_bench(NAME SOURCES src... LIBS lib...): a Google Benchmark program in
# build/bin; built by ./test, run by hand.
function(dof_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    dof_warnings(${name})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
endfunction()
