# Helpers shared by every directory's CMakeLists.txt.

include(GoogleTest)

# Warnings are errors in the project's own code (not in system headers).
function(dof_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align
        -Wformat=2 -Werror)
endfunction()

# dof_public_headers(TARGET BASE dir HEADERS header...): what other targets
# may include of TARGET, and nothing else of it. Each header is linked, by
# its path under BASE, into a directory of the build tree that belongs to
# TARGET alone, and that directory is the only one TARGET puts on its users'
# include path. Including any other file of the library, or of the
# directory around it, then fails to compile: the build keeps the layering.
function(dof_public_headers target)
    cmake_parse_arguments(P "" "BASE" "HEADERS" ${ARGN})
    set(dir ${PROJECT_BINARY_DIR}/public/${target})
    # Rebuilt at every configure, so that a header taken off the list is
    # gone from the include path too.
    file(REMOVE_RECURSE ${dir})
    foreach(header ${P_HEADERS})
        if(NOT EXISTS ${P_BASE}/${header})
            message(FATAL_ERROR "${target}: public header ${P_BASE}/${header} does not exist")
        endif()
        get_filename_component(parent ${dir}/${header} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${P_BASE}/${header} ${dir}/${header} SYMBOLIC)
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${dir})
    else()
        target_include_directories(${target} PUBLIC ${dir})
    endif()
endfunction()

# dof_test(NAME SOURCES src... LIBS lib... LABELS l...)
# A GoogleTest program in build/bin, each test case its own CTest test.
# Tests run from the build tree's top with the repository's path in
# DOF_SOURCE_DIR, so that fixtures under tests/ and content/ can be found.
function(dof_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    # ctest -L is how the suite is cut (CONTRIBUTING.md lists the labels);
    # a program without one would only ever run with everything.
    if(NOT T_LABELS)
        message(FATAL_ERROR "dof_test(${name}): give it LABELS, at least its directory's")
    endif()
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
    #
    # intercept_tls_get_addr=0: GCC 12's sanitizer runtime takes a dynamic
    # TLS block that happens to start at a certain offset in its page for
    # an old glibc's, reads a garbage range from before it, and the leak
    # checker's tracer dies at exit ("Tracer caught signal 11") after a
    # test that passed. Which block lands there depends on the heap's
    # layout, so any change can bring it up.
    set(test_environment
        "DOF_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
        "DOF_BINARY_DIR=${PROJECT_BINARY_DIR}"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0"
        "UBSAN_OPTIONS=print_stacktrace=1"
        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
    set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${properties_file}
        "foreach(test IN LISTS ${name}_TESTS)\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${test_environment}]==])\n")
    file(APPEND ${properties_file}
        "    set_tests_properties(\"\${test}\" PROPERTIES LABELS [==[${T_LABELS}]==])\n")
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
