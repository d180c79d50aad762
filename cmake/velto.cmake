# Build helpers shared by every folder.

# The Wine path of a Linux path: drive Z: maps to /.  Backslashes doubled, for C string literals.
function(velto_wine_path out path)
    string(REPLACE "/" "\\\\" p "${path}")
    set(${out} "Z:${p}" PARENT_SCOPE)
endfunction()

# A GoogleTest program run by CTest under Wine.
#   velto_add_gtest(NAME SOURCES a.cpp ... [LIBS lib ...] [PROPERTIES prop value ...])
# Tests are listed when CTest starts (the listing needs the test prefix), and
# each test gets a generous time limit for a cold Wine start.
function(velto_add_gtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} velto_test_support GTest::gtest_main)
    include(GoogleTest)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()
