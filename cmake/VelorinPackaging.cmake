# The packages users install: a Debian package on Linux (CPack's DEB generator), an installer made
# with NSIS on Windows. Both carry the shipped program, `velorin`, with its package-type marker set
# by tools/package_marker.py to the kind of package it is in.

# The identity a package shows (name, version, identifier, publisher, copyright) and the runtime
# step of the Windows installer come from the application's manifest, read here at configuration.
set(manifest_file "${CMAKE_SOURCE_DIR}/context/manifest.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifest_file}")
file(READ "${manifest_file}" manifest)
string(JSON VELORIN_PRODUCT_NAME GET "${manifest}" identity productName)
string(JSON VELORIN_PACKAGE_VERSION GET "${manifest}" identity version)
string(JSON VELORIN_APP_ID GET "${manifest}" identity identifier)
string(JSON VELORIN_PUBLISHER GET "${manifest}" bundle publisher)
string(JSON VELORIN_COPYRIGHT GET "${manifest}" bundle copyright)
string(JSON VELORIN_RUNTIME_MODE ERROR_VARIABLE no_mode GET "${manifest}" bundle webviewInstallMode type)
if(no_mode)
    set(VELORIN_RUNTIME_MODE downloadBootstrapper)  # the application context's default too
endif()
string(JSON VELORIN_RUNTIME_SILENT ERROR_VARIABLE no_silent GET "${manifest}" bundle webviewInstallMode silent)
if(no_silent)
    set(VELORIN_RUNTIME_SILENT ON)
endif()
# The file names of both packages carry the project's version; the two must not drift apart.
if(NOT VELORIN_PACKAGE_VERSION STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "context/manifest.json has version ${VELORIN_PACKAGE_VERSION}, "
                        "the project ${PROJECT_VERSION}: make them equal")
endif()
set(VELORIN_MARKER_TOOL "${CMAKE_SOURCE_DIR}/tools/package_marker.py")

# Some files carry the identity as text of their own format (a desktop entry, AppStream metadata,
# a Debian changelog, a manual page, the program's version resource). Configuration stops when
# one of them no longer says what the manifest says, naming the file and the text it lacks.
# velorin_expect_identity(<file> <text> [FIRST <marker>]): <file> holds <text>; with FIRST, the
# text begins where <marker> first occurs (the newest entry of a list that starts with it).
function(velorin_expect_identity file text)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "FIRST" "")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(READ "${file}" content)
    string(FIND "${content}" "${text}" at)
    set(where "")
    if(DEFINED arg_FIRST)
        string(FIND "${content}" "${arg_FIRST}" first)
        set(where " in its first `${arg_FIRST}`")
        if(NOT at EQUAL first)
            set(at -1)
        endif()
    endif()
    if(at LESS 0)
        string(STRIP "${text}" text)
        message(FATAL_ERROR "${file} does not say `${text}`${where}, as context/manifest.json has it")
    endif()
endfunction()
string(REPLACE "." "," version_commas "${VELORIN_PACKAGE_VERSION}")
set(rc "${CMAKE_SOURCE_DIR}/platform/win32/velorin.rc")
foreach(text IN ITEMS "FILEVERSION ${version_commas},0" "PRODUCTVERSION ${version_commas},0"
                      "\"FileVersion\", \"${VELORIN_PACKAGE_VERSION}\""
                      "\"ProductVersion\", \"${VELORIN_PACKAGE_VERSION}\""
                      "\"ProductName\", \"${VELORIN_PRODUCT_NAME}\"")
    velorin_expect_identity("${rc}" "${text}")
endforeach()
velorin_expect_identity("${rc}" "\"CompanyName\", \"${VELORIN_PUBLISHER}\"")
velorin_expect_identity("${rc}" "\"LegalCopyright\", \"${VELORIN_COPYRIGHT}\"")
set(linux_dir "${CMAKE_SOURCE_DIR}/packaging/linux")
velorin_expect_identity("${linux_dir}/${VELORIN_APP_ID}.desktop" "\nName=${VELORIN_PRODUCT_NAME}\n")
set(metainfo "${linux_dir}/${VELORIN_APP_ID}.metainfo.xml")
velorin_expect_identity("${metainfo}" "<id>${VELORIN_APP_ID}</id>")
velorin_expect_identity("${metainfo}" "<name>${VELORIN_PRODUCT_NAME}</name>")
velorin_expect_identity("${metainfo}" "<name>${VELORIN_PUBLISHER}</name>")
velorin_expect_identity("${metainfo}" "<release version=\"${VELORIN_PACKAGE_VERSION}\"" FIRST "<release ")
velorin_expect_identity("${linux_dir}/changelog" "velorin (${VELORIN_PACKAGE_VERSION})" FIRST "velorin (")
velorin_expect_identity("${linux_dir}/velorin.1" "\"${VELORIN_PRODUCT_NAME} ${VELORIN_PACKAGE_VERSION}\"")

if(NOT WIN32)
    include(GNUInstallDirs)
    set(packaging_dir "${CMAKE_SOURCE_DIR}/packaging/linux")
    set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

    install(TARGETS velorin RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install(FILES "${packaging_dir}/${VELORIN_APP_ID}.desktop"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES "${packaging_dir}/${VELORIN_APP_ID}.metainfo.xml"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
    # Every size the icon generator draws, each from the image drawn for that size.
    foreach(size_file IN ITEMS 16:icon_group_16.png 24:icon_group_24.png 32:32x32.png
                               48:icon_group_48.png 64:icon_group_64.png 128:128x128.png
                               256:icon_group_256.png)
        string(REPLACE ":" ";" size_file "${size_file}")
        list(GET size_file 0 size)
        list(GET size_file 1 file)
        install(FILES "${VELORIN_ICON_DIR}/${file}"
                DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
                RENAME "${VELORIN_APP_ID}.png")
    endforeach()

    # Debian wants the changelog and the manual page compressed, reproducibly (no name or time
    # in the gzip header).
    set(compressed "${CMAKE_BINARY_DIR}/packaging")
    add_custom_command(
        OUTPUT "${compressed}/changelog.gz" "${compressed}/velorin.1.gz"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${compressed}"
        COMMAND sh -c "gzip -9nc '${packaging_dir}/changelog' > '${compressed}/changelog.gz'"
        COMMAND sh -c "gzip -9nc '${packaging_dir}/velorin.1' > '${compressed}/velorin.1.gz'"
        DEPENDS "${packaging_dir}/changelog" "${packaging_dir}/velorin.1"
        COMMENT "Compressing the changelog and the manual page"
        VERBATIM)
    add_custom_target(velorin_package_docs ALL
                      DEPENDS "${compressed}/changelog.gz" "${compressed}/velorin.1.gz")
    install(FILES "${compressed}/velorin.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    install(FILES "${packaging_dir}/copyright" "${compressed}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/velorin")

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME velorin)
    set(CPACK_PACKAGE_VENDOR "${VELORIN_PUBLISHER}")
    set(CPACK_PACKAGE_VERSION "${VELORIN_PACKAGE_VERSION}")
    set(CPACK_PACKAGE_CONTACT "marrowby <velorin@marrowby.com>")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION web)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velorin.marrowby.com/")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "native desktop window for the Velorin web application")
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "Velorin opens the Velorin web application in a window of its own, with a\n"
        "menu entry and icon, and keeps its sign-in and browsing data between runs.")
    string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
    # The dependencies are those of the binary as built, found by dpkg-shlibdeps.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # After the staging install and before the archive: the program in it says "deb".
    set(CPACK_VELORIN_MARKER_TOOL "${VELORIN_MARKER_TOOL}")
    set(CPACK_VELORIN_PYTHON "${Python3_EXECUTABLE}")
    set(CPACK_VELORIN_PACKAGE_CODE DEB)
    set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/VelorinMarkPackage.cmake")
    include(CPack)
    return()
endif()

# ---- Windows: the NSIS installer ------------------------------------------------------------
find_program(VELORIN_MAKENSIS makensis)
if(NOT VELORIN_MAKENSIS)
    message(FATAL_ERROR "makensis (Debian's nsis) not found: run scripts/install-deps")
endif()

# velorin_add_signature_check(<target> <publisher>): the installer's check of the downloaded
# WebView2 bootstrapper (packaging/windows/verify_signature.c), accepting files signed by
# <publisher> only. A console program: the installer runs it hidden, its line goes to the log.
function(velorin_add_signature_check target publisher)
    add_executable(${target} "${CMAKE_SOURCE_DIR}/packaging/windows/verify_signature.c")
    target_compile_definitions(${target} PRIVATE "VELORIN_TRUSTED_SIGNER=L\"${publisher}\"")
    target_link_libraries(${target} PRIVATE wintrust crypt32)
    target_link_options(${target} PRIVATE -municode -static)
endfunction()

# The bootstrapper the shipped installer downloads is Microsoft's, signed by them.
velorin_add_signature_check(velorin_verify_signature "Microsoft Corporation")

# velorin_add_installer(<target> <output> [SIGNATURE_CHECK <target>] [DEFINES <name=value>...]):
# the installer of the shipped program, made from packaging/windows/velorin.nsi. The program is
# copied to a staging folder of its own and its marker set there, so the build's velorin.exe stays
# as it was built. SIGNATURE_CHECK is velorin_verify_signature unless a test build names another.
function(velorin_add_installer target output)
    cmake_parse_arguments(arg "" "SIGNATURE_CHECK" "DEFINES" ${ARGN})
    if(NOT arg_SIGNATURE_CHECK)
        set(arg_SIGNATURE_CHECK velorin_verify_signature)
    endif()
    set(stage "${CMAKE_CURRENT_BINARY_DIR}/${target}-stage")
    if(VELORIN_RUNTIME_SILENT)
        set(runtime_silent 1)
    else()
        set(runtime_silent 0)
    endif()
    set(defines)
    foreach(define IN LISTS arg_DEFINES)
        list(APPEND defines "-D${define}")
    endforeach()
    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:velorin>" "${stage}/velorin.exe"
        COMMAND ${CMAKE_COMMAND} -E copy "${VELORIN_WEBVIEW2_LOADER}" "${stage}/WebView2Loader.dll"
        COMMAND ${CMAKE_COMMAND} -E copy "${VELORIN_ICON_DIR}/icon.ico" "${stage}/icon.ico"
        COMMAND ${CMAKE_COMMAND} -E copy "${VELORIN_ICON_DIR}/installer_side.bmp"
                "${stage}/installer_side.bmp"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${arg_SIGNATURE_CHECK}>"
                "${stage}/verify_signature.exe"
        # Shipped without the build's debug information.
        COMMAND "${CMAKE_STRIP}" --strip-debug "${stage}/velorin.exe" "${stage}/verify_signature.exe"
        COMMAND Python3::Interpreter "${VELORIN_MARKER_TOOL}" "${stage}/velorin.exe" NSS
        # -NOCONFIG: no machine-wide nsisconf.nsh may define anything in our installers.
        COMMAND "${VELORIN_MAKENSIS}" -V2 -NOCD -NOCONFIG
                "-DPRODUCT=${VELORIN_PRODUCT_NAME}" "-DVERSION=${VELORIN_PACKAGE_VERSION}"
                "-DSTAGE=${stage}" "-DOUTFILE=${output}" "-DAPP_ID=${VELORIN_APP_ID}"
                "-DPUBLISHER=${VELORIN_PUBLISHER}" "-DCOPYRIGHT=${VELORIN_COPYRIGHT}"
                "-DRUNTIME_MODE=${VELORIN_RUNTIME_MODE}" "-DRUNTIME_SILENT=${runtime_silent}" ${defines}
                "${CMAKE_SOURCE_DIR}/packaging/windows/velorin.nsi"
        DEPENDS velorin ${arg_SIGNATURE_CHECK} "${manifest_file}"
                "${CMAKE_SOURCE_DIR}/packaging/windows/velorin.nsi" "${VELORIN_MARKER_TOOL}"
                "${VELORIN_ICON_DIR}/icon.ico" "${VELORIN_ICON_DIR}/installer_side.bmp"
                "${VELORIN_WEBVIEW2_LOADER}"
        COMMENT "Making ${output}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()

velorin_add_installer(velorin-installer "${CMAKE_BINARY_DIR}/velorin-${PROJECT_VERSION}-setup.exe")
