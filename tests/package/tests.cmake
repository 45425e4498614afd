# The packages, checked as a user would meet them. Linux: the Debian package is made with CPack
# (a test of its own, which the others need), checked statically, and its program run from a
# scratch root. Windows: the installer, installed and removed silently in the Wine prefix.

if(NOT WIN32)
    # A sanitizer build is no product: it is not packaged.
    if(NOT TARGET velorin OR VELORIN_SANITIZE)
        return()
    endif()
    set(deb_dir "${CMAKE_BINARY_DIR}/package")
    set(deb "${deb_dir}/velorin_${PROJECT_VERSION}_amd64.deb")
    add_test(NAME package.deb.build
             COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR
                     ${CMAKE_CPACK_COMMAND} -G DEB --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake" -B "${deb_dir}")
    set_tests_properties(package.deb.build PROPERTIES FIXTURES_SETUP velorin_deb TIMEOUT 300 LABELS package
                         RESOURCE_LOCK velorin_deb)
    add_test(NAME package.deb.check
             COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/check_deb.py"
                     --deb "${deb}" --marker-tool "${VELORIN_MARKER_TOOL}")
    set_tests_properties(package.deb.check PROPERTIES FIXTURES_REQUIRED velorin_deb TIMEOUT 300
                         LABELS package RESOURCE_LOCK velorin_deb)
    # The packaged program, unpacked into a scratch root, under Xvfb (tests/e2e/run_e2e.py).
    add_test(NAME e2e.deb
             COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/e2e/run_e2e.py" --case deb
                     --programs $<TARGET_FILE_DIR:velorin-e2e> --port ${VELORIN_E2E_PORT}
                     --package "${deb}" --artifacts "${CMAKE_BINARY_DIR}/tests/e2e")
    set_tests_properties(e2e.deb PROPERTIES FIXTURES_REQUIRED velorin_deb TIMEOUT 180 RUN_SERIAL TRUE
                         LABELS "e2e;package" RESOURCE_LOCK velorin_deb)
    # The marker as the running program reads it: a test build marked by CPack's marking step.
    add_test(NAME e2e.bundle-type
             COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/e2e/run_e2e.py" --case bundle-type
                     --programs $<TARGET_FILE_DIR:velorin-e2e> --port ${VELORIN_E2E_PORT}
                     --marker-tool "${VELORIN_MARKER_TOOL}" --cmake "${CMAKE_COMMAND}"
                     --mark-script "${CMAKE_SOURCE_DIR}/cmake/VelorinMarkPackage.cmake"
                     --artifacts "${CMAKE_BINARY_DIR}/tests/e2e")
    set_tests_properties(e2e.bundle-type PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE LABELS "e2e;package")
    add_test(NAME tools.package_marker
             COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/tools/package_marker_test.py"
                     "${VELORIN_MARKER_TOOL}" $<TARGET_FILE:velorin>)
    set_tests_properties(tools.package_marker PROPERTIES LABELS package)
    return()
endif()

if(NOT CMAKE_CROSSCOMPILING OR NOT COMMAND velorin_add_installer)
    return()
endif()
# The X server, window manager and X clients that drive and photograph the installer's windows.
# REQUIRED: a build that quietly dropped the check would pass untested.
find_program(VELORIN_XVFB_RUN xvfb-run REQUIRED)
foreach(t openbox xdotool xprop import)
    find_program(VELORIN_TOOL_${t} ${t} REQUIRED)
endforeach()
# The test signs its stand-in bootstrapper with a throwaway authority of its own.
find_program(VELORIN_OSSLSIGNCODE osslsigncode REQUIRED)
find_program(VELORIN_OPENSSL openssl REQUIRED)
# A build of the installer whose bootstrapper address is the test's loopback server, and whose
# signature check wants the test's signer instead of Microsoft.
set(VELORIN_INSTALLER_TEST_PORT 47835 CACHE STRING "Port of the installer test's bootstrapper server")
set(VELORIN_INSTALLER_TEST_SIGNER "Velorin Test Signer")
velorin_add_signature_check(velorin_verify_signature_test "${VELORIN_INSTALLER_TEST_SIGNER}")
# It also says, in a file the test names, each time it ran and what it found.
target_compile_definitions(velorin_verify_signature_test PRIVATE VELORIN_SIGNATURE_CHECK_LOG)
velorin_add_installer(velorin-installer-test "${CMAKE_CURRENT_BINARY_DIR}/velorin-test-setup.exe"
    SIGNATURE_CHECK velorin_verify_signature_test
    DEFINES "VELORIN_BOOTSTRAPPER_URL=http://127.0.0.1:${VELORIN_INSTALLER_TEST_PORT}/MicrosoftEdgeWebview2Setup.exe")
add_executable(velorin_bootstrapper_standin "${CMAKE_SOURCE_DIR}/tests/windows/bootstrapper_standin.c")
target_link_options(velorin_bootstrapper_standin PRIVATE -municode -static)
add_test(NAME package.nsis
         COMMAND ${VELORIN_XVFB_RUN} -a -s "-screen 0 1920x1080x24"
                 ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/tests/windows/run_installer.py"
                 --installer "${CMAKE_CURRENT_BINARY_DIR}/velorin-test-setup.exe"
                 --shipped-installer "${CMAKE_BINARY_DIR}/velorin-${PROJECT_VERSION}-setup.exe"
                 --shipped-signature-check "${CMAKE_BINARY_DIR}/velorin-installer-stage/verify_signature.exe"
                 --bootstrapper $<TARGET_FILE:velorin_bootstrapper_standin>
                 --port ${VELORIN_INSTALLER_TEST_PORT} --marker-tool "${VELORIN_MARKER_TOOL}"
                 --signer "${VELORIN_INSTALLER_TEST_SIGNER}" --osslsigncode "${VELORIN_OSSLSIGNCODE}"
                 --openssl "${VELORIN_OPENSSL}"
                 --wine ${CMAKE_CROSSCOMPILING_EMULATOR}
                 --artifacts "${CMAKE_CURRENT_BINARY_DIR}/windows/installer")
set_tests_properties(package.nsis PROPERTIES TIMEOUT 400 RUN_SERIAL TRUE LABELS "wine;package")
