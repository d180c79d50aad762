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
    target_link_libraries(${name} PRIVATE ${T_LIBS} velto_test_support velto_test_main)
    include(GoogleTest)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()

# The same GoogleTest program twice, NAME_en under an English and NAME_ja under
# a Japanese Wine locale (the system default locale picks the UI language).
# Each is compiled with VELTO_EXPECT_JAPANESE 0 or 1.
#   velto_add_gtest_per_language(NAME SOURCES ... [LIBS ...] [PROPERTIES ...])
function(velto_add_gtest_per_language name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    foreach(lang en ja)
        if(lang STREQUAL ja)
            set(locale ja_JP.UTF-8)
            set(expect 1)
        else()
            set(locale en_US.UTF-8)
            set(expect 0)
        endif()
        velto_add_gtest(${name}_${lang} SOURCES ${T_SOURCES} LIBS ${T_LIBS}
                        PROPERTIES ENVIRONMENT LANG=${locale} ${T_PROPERTIES})
        target_compile_definitions(${name}_${lang} PRIVATE VELTO_EXPECT_JAPANESE=${expect})
    endforeach()
endfunction()
