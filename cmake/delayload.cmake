# Delay loading of USER32, COMCTL32, SHELL32, OLE32 and OLEAUT32: the program
# binds them at their first use, after the entry point has narrowed the library
# search path.  (SHELL32, OLE32 and OLEAUT32 at load time would also load USER32
# and a dozen more DLLs at every start; OLEAUT32 alone brings OLE32, COMBASE and
# RPCRT4 in before the first window, for the firewall's strings and variants.)
#
# dlltool -y turns the .def files next to this file into delay-load import
# libraries; MinGW's runtime supplies __delayLoadHelper2, and setup.exe links
# its own (runtime/delaybinder.cpp, see install/CMakeLists.txt).  The calls must not
# be declared dllimport (they would go through __imp_ pointers and bypass the
# delay thunks, binutils bug 14339), which is why WINUSERAPI=, WINCOMMCTRLAPI=,
# _SHELL32_, _OLE32_ and _OLEAUT32_ (the shell's, COM's and automation's own
# header switches for "no dllimport") are defined for the whole build.
#
# GNU ld does not fill the delay-import data directory, so objdump -p shows no
# delay imports; the import-table test reads the descriptors itself.

set(VELTO_DELAY_DIR ${CMAKE_BINARY_DIR}/delayload)
set(VELTO_DELAY_LIBS "")
foreach(dll user32 comctl32 shell32 ole32 oleaut32)
    set(def ${CMAKE_CURRENT_LIST_DIR}/${dll}.def)
    set(lib ${VELTO_DELAY_DIR}/lib${dll}_delay.a)
    add_custom_command(
        OUTPUT ${lib}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTO_DELAY_DIR}
        # -k: the DLL's names carry no @n; -y: a delay-load import library.
        COMMAND ${VELTO_DLLTOOL} -k -d ${def} -y ${lib}
        DEPENDS ${def}
        COMMENT "Delay-load import library for ${dll}"
        VERBATIM)
    list(APPEND VELTO_DELAY_LIBS ${lib})
endforeach()
add_custom_target(velto_delay_libs DEPENDS ${VELTO_DELAY_LIBS})

# Everything that links the support library links these too (setup.exe
# included); they follow every library that uses these DLLs on the link line,
# ahead of the toolchain's default import libraries.
add_library(velto_delayload INTERFACE)
add_dependencies(velto_delayload velto_delay_libs)
target_link_libraries(velto_delayload INTERFACE ${VELTO_DELAY_LIBS})
