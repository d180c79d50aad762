# The file helpers find SwitchToThisWindow at run time: their object must not
# import it (USER32 is bound only after the library search path is narrowed).
#   cmake -DNM=... -DLIB=libvelto_support.a -P no_user32_import.cmake
execute_process(COMMAND ${NM} -A ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${NM} could not read ${LIB}")
endif()
if(NOT symbols MATCHES "files\\.cpp\\.obj:[^\n]* T _?_Z[0-9]*SwitchToWindow")
    message(FATAL_ERROR "SwitchToWindow is not defined in files.cpp.obj; the check would prove nothing")
endif()
string(REGEX MATCHALL "[^\n]*SwitchToThisWindow[^\n]*" hits "${symbols}")
if(hits)
    message(FATAL_ERROR "velto_support refers to SwitchToThisWindow by symbol:\n${hits}")
endif()
