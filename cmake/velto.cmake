# Build helpers shared by every folder.

# The Wine path of a Linux path: drive Z: maps to /.  Backslashes doubled, for C string literals.
function(velto_wine_path out path)
    string(REPLACE "/" "\\\\" p "${path}")
    set(${out} "Z:${p}" PARENT_SCOPE)
endfunction()

# A GoogleTest program run by CTest under Wine.  NAME is <group>_tests (the folder's name,
# and what part of it the program tests), and each of its tests is listed as NAME.Suite.Test,
# so that ctest -R NAME runs that program's tests.
#   velto_add_gtest(NAME SOURCES a.cpp ... [LIBS lib ...] [ENVIRONMENT VAR=value ...]
#                   [LOCKS name ...] [PROPERTIES prop value ...])
# Tests are listed when CTest starts (the listing needs the test prefix), and
# each test gets a generous time limit for a cold Wine start.  Exit code 77
# means skipped (the test main's answer to a missing locale).  ENVIRONMENT
# gives every test of the program exactly those variables, LOCKS every
# resource lock named (tests holding one of the same name never run at once).
# Neither is passed through PROPERTIES: the test discovery splits a list there
# at its ';', so each test would get the first item alone.  A second file, read
# by CTest right after the discovered tests, sets them instead.
function(velto_add_gtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENVIRONMENT;LOCKS;PROPERTIES" ${ARGN})
    if(NOT name MATCHES "^[a-z0-9_]+_tests$")
        message(FATAL_ERROR "velto_add_gtest(${name}): a test program is named <group>_tests")
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} velto_test_support velto_test_main)
    include(GoogleTest)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        TEST_PREFIX ${name}.
        TEST_LIST ${name}_TESTS
        PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 ${T_PROPERTIES})
    set(listed "")
    if(T_ENVIRONMENT)
        foreach(v ${T_ENVIRONMENT})
            if(NOT v MATCHES "^[A-Za-z_][A-Za-z0-9_]*=[-A-Za-z0-9_.:/@=+, ]*$")
                message(FATAL_ERROR "velto_add_gtest(${name}): '${v}' is not a plain VAR=value")
            endif()
        endforeach()
        string(APPEND listed " ENVIRONMENT \"${T_ENVIRONMENT}\"")
    endif()
    if(T_LOCKS)
        string(APPEND listed " RESOURCE_LOCK \"${T_LOCKS}\"")
    endif()
    if(listed)
        set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_listed.cmake")
        file(WRITE "${list_file}"
             "foreach(t IN LISTS ${name}_TESTS)\n"
             "    set_tests_properties(\"\${t}\" PROPERTIES${listed})\n"
             "endforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${list_file}")
    endif()
endfunction()

# The same GoogleTest program twice, GROUP_en_tests under an English and GROUP_ja_tests under
# a Japanese Wine locale (NAME is GROUP_tests) (the system default locale picks the UI language).
# Each is compiled with VELTO_EXPECT_JAPANESE 0 or 1.  The locale is set with
# LC_ALL: Wine reads the code page from LC_CTYPE and the user locale from
# LC_MESSAGES, and a caller's LC_ALL would beat a LANG set here.
#   velto_add_gtest_per_language(NAME SOURCES ... [LIBS ...] [LOCKS ...] [PROPERTIES ...])
function(velto_add_gtest_per_language name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LOCKS;PROPERTIES" ${ARGN})
    if(NOT name MATCHES "_tests$")
        message(FATAL_ERROR "velto_add_gtest_per_language(${name}): a test program is named <group>_tests")
    endif()
    string(REGEX REPLACE "_tests$" "" group "${name}")
    foreach(lang en ja)
        if(lang STREQUAL ja)
            set(locale ja_JP.UTF-8)
            set(expect 1)
        else()
            set(locale en_US.UTF-8)
            set(expect 0)
        endif()
        velto_add_gtest(${group}_${lang}_tests SOURCES ${T_SOURCES} LIBS ${T_LIBS}
                        ENVIRONMENT LANG=${locale} LC_ALL=${locale} LOCKS ${T_LOCKS}
                        PROPERTIES ${T_PROPERTIES})
        target_compile_definitions(${group}_${lang}_tests PRIVATE VELTO_EXPECT_JAPANESE=${expect})
    endforeach()
endfunction()

# The product files, in table order (the main program last): install/payload/names.txt is the
# one list of them, read by the packer, the build, the scripts and the tests.
set(VELTO_PAYLOAD_NAMES_FILE ${CMAKE_SOURCE_DIR}/install/payload/names.txt)
file(STRINGS ${VELTO_PAYLOAD_NAMES_FILE} VELTO_PAYLOAD_NAMES)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELTO_PAYLOAD_NAMES_FILE})
