# Authenticode signing of setup.exe after it is linked, through scripts/sign.
# Off unless a certificate is set: either VELTO_SIGN_CERT and VELTO_SIGN_KEY,
# or VELTO_SIGN_PKCS12.  Each setting starts from the environment variable of
# the same name when the build folder is first configured; -D overrides it.
# The files are named by full paths, and only those paths are kept here.  A
# password (of the PKCS#12 file or of an encrypted key) is read from the
# environment variable VELTO_SIGN_PASSWORD when setup.exe is built, and goes
# into no file and onto no command line.
set(VELTO_SIGN_CERT "$ENV{VELTO_SIGN_CERT}" CACHE FILEPATH
    "Code-signing certificate (PEM or DER, may hold the chain) for setup.exe; needs VELTO_SIGN_KEY")
set(VELTO_SIGN_KEY "$ENV{VELTO_SIGN_KEY}" CACHE FILEPATH
    "Private key of VELTO_SIGN_CERT (PEM or DER)")
set(VELTO_SIGN_PKCS12 "$ENV{VELTO_SIGN_PKCS12}" CACHE FILEPATH
    "PKCS#12 file with the code-signing certificate and key, instead of VELTO_SIGN_CERT and VELTO_SIGN_KEY; its password comes from VELTO_SIGN_PASSWORD at build time")
set(VELTO_SIGN_TIMESTAMP_URL "$ENV{VELTO_SIGN_TIMESTAMP_URL}" CACHE STRING
    "RFC 3161 time-stamp server for the signature (optional)")

# Signs target's file after every link of it, when signing is set.
function(velto_sign_after_link target)
    set(args "")
    set(inputs "")
    if(VELTO_SIGN_PKCS12)
        if(VELTO_SIGN_CERT OR VELTO_SIGN_KEY)
            message(FATAL_ERROR "Set either VELTO_SIGN_PKCS12 or VELTO_SIGN_CERT and VELTO_SIGN_KEY, not both.")
        endif()
        set(inputs "${VELTO_SIGN_PKCS12}")
        set(args --pkcs12 "${VELTO_SIGN_PKCS12}")
    elseif(VELTO_SIGN_CERT OR VELTO_SIGN_KEY)
        if(NOT VELTO_SIGN_CERT OR NOT VELTO_SIGN_KEY)
            message(FATAL_ERROR "VELTO_SIGN_CERT and VELTO_SIGN_KEY go together.")
        endif()
        set(inputs "${VELTO_SIGN_CERT}" "${VELTO_SIGN_KEY}")
        set(args --cert "${VELTO_SIGN_CERT}" --key "${VELTO_SIGN_KEY}")
    endif()
    foreach(f ${inputs})
        if(NOT IS_ABSOLUTE "${f}")
            message(FATAL_ERROR "Give the signing file ${f} by its full path.")
        elseif(NOT EXISTS "${f}")
            message(FATAL_ERROR "The signing file ${f} does not exist.")
        endif()
    endforeach()
    if(args AND VELTO_SIGN_TIMESTAMP_URL)
        list(APPEND args --timestamp "${VELTO_SIGN_TIMESTAMP_URL}")
    endif()
    # A renewed certificate under the same name signs again.  (A changed
    # setting changes the link rule, which links again by itself.)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${inputs})
    if(args)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/sign" ${args} "$<TARGET_FILE:${target}>"
            COMMENT "Signing ${target}"
            VERBATIM)
    endif()
endfunction()
