# Checks of the Windows build: the backend against the real window system (Wine in an X server),
# the executable's resources (read on the build host), and the start without a WebView2 Runtime.
if(NOT WIN32 OR NOT TARGET velorin_platform)
    return()
endif()

# Tools of the host that run the Wine checks: an X server per test, a window manager, and X
# clients that find, screenshot and drive the dialog.
find_program(VELORIN_XVFB_RUN xvfb-run)
set(wine_gui_tools xdotool wmctrl openbox import xprop)
set(missing_gui_tools)
foreach(t IN LISTS wine_gui_tools)
    find_program(VELORIN_TOOL_${t} ${t})
    if(NOT VELORIN_TOOL_${t})
        list(APPEND missing_gui_tools ${t})
    endif()
endforeach()

# The backend's own tests: a Windows program with real windows, so it needs a display.
file(GLOB win32_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*_test.cpp")
add_executable(velorin_win32_tests ${win32_test_sources})
target_link_libraries(velorin_win32_tests PRIVATE velorin_platform velorin_context ${VELORIN_GTEST_LIBS})
target_compile_definitions(velorin_win32_tests PRIVATE
    VELORIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELORIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_options(velorin_win32_tests PRIVATE -static)
# The backend asks the WebView2 loader beside the program, as velorin.exe does.
add_custom_command(TARGET velorin_win32_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${VELORIN_WEBVIEW2_LOADER}"
            "$<TARGET_FILE_DIR:velorin_win32_tests>/WebView2Loader.dll")
set(win32_screen -s "-screen 0 1920x1080x24")
if(CMAKE_CROSSCOMPILING)
    if(VELORIN_XVFB_RUN AND NOT missing_gui_tools)
        # A screen large enough for the main window at 144 DPI (1800 x 1230 client pixels).
        add_test(NAME velorin_win32_tests
                 COMMAND ${VELORIN_XVFB_RUN} -a -s "-screen 0 2560x1600x24"
                         ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/run_with_window_manager.py"
                         ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:velorin_win32_tests>)
        # Serial: one case changes the prefix's DPI setting while a child process runs.
        set_tests_properties(velorin_win32_tests PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE LABELS wine)
    else()
        # Every Wine check needs them; a build that quietly dropped its checks would pass untested.
        message(FATAL_ERROR "missing xvfb-run or ${missing_gui_tools}, which the Wine checks need: "
                            "run scripts/install-deps")
    endif()
else()
    add_test(NAME velorin_win32_tests COMMAND velorin_win32_tests)
endif()

if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()

# ---- the stand-in WebView2 Runtime ---------------------------------------------------------
# No WebView2 Runtime runs under Wine. The stand-in (standin/) takes its place for the tests: laid
# out as a runtime folder, it is found by the real loader when WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
# names that folder.
set(VELORIN_STANDIN_RUNTIME "${CMAKE_CURRENT_BINARY_DIR}/windows/standin-runtime")
get_filename_component(webview2_native "${VELORIN_WEBVIEW2_LOADER}" DIRECTORY)
get_filename_component(webview2_native "${webview2_native}" DIRECTORY)
set(webview2_header "${webview2_native}/include/WebView2.h")
# Its version is the SDK's target version, which the host asks for as the least it accepts.
file(STRINGS "${webview2_native}/include/WebView2EnvironmentOptions.h" target_version_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "\"([0-9.]+)\"" _ "${target_version_line}")
set(STANDIN_VERSION "${CMAKE_MATCH_1}")
string(REPLACE "." "," STANDIN_VERSION_COMMAS "${STANDIN_VERSION}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/standin/standin.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/standin/standin.rc" @ONLY)
set(standin_interfaces
    ICoreWebView2Environment10 ICoreWebView2ControllerOptions4 ICoreWebView2Controller4 ICoreWebView2_22
    ICoreWebView2Settings9 ICoreWebView2Profile ICoreWebView2Deferral
    ICoreWebView2WebResourceRequestedEventArgs2 ICoreWebView2WebResourceRequest ICoreWebView2WebResourceResponse
    ICoreWebView2HttpRequestHeaders ICoreWebView2HttpResponseHeaders ICoreWebView2HttpHeadersCollectionIterator
    ICoreWebView2NavigationStartingEventArgs3 ICoreWebView2ContentLoadingEventArgs
    ICoreWebView2NavigationCompletedEventArgs2 ICoreWebView2WebMessageReceivedEventArgs2
    ICoreWebView2NewWindowRequestedEventArgs3 ICoreWebView2ProcessFailedEventArgs2)
set(standin_stubs "${CMAKE_CURRENT_BINARY_DIR}/standin/webview2_stubs.h")
add_custom_command(OUTPUT "${standin_stubs}"
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/standin/gen_stubs.py" "${webview2_header}"
            "${standin_stubs}" ${standin_interfaces}
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/standin/gen_stubs.py" "${webview2_header}"
    COMMENT "Writing the stand-in's stubs of the WebView2 interfaces"
    VERBATIM)
add_library(velorin_webview2_standin SHARED "${CMAKE_CURRENT_LIST_DIR}/standin/standin.cpp"
            "${CMAKE_CURRENT_BINARY_DIR}/standin/standin.rc" "${standin_stubs}")
target_include_directories(velorin_webview2_standin PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/standin")
target_link_libraries(velorin_webview2_standin PRIVATE velorin::webview2 nlohmann_json::nlohmann_json
                      ole32 shlwapi user32 uuid)
target_compile_definitions(velorin_webview2_standin PRIVATE UNICODE _UNICODE NOMINMAX)
target_link_options(velorin_webview2_standin PRIVATE -static)
set_target_properties(velorin_webview2_standin PROPERTIES
    OUTPUT_NAME EmbeddedBrowserWebView PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${VELORIN_STANDIN_RUNTIME}/EBWebView/x64"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/standin")

# The stand-in as the real loader sees it, before any host uses it.
add_executable(velorin_standin_check "${CMAKE_CURRENT_LIST_DIR}/standin/standin_check.cpp")
target_link_libraries(velorin_standin_check PRIVATE velorin::webview2 nlohmann_json::nlohmann_json
                      ${VELORIN_GTEST_LIBS} ole32 shlwapi user32 uuid)
target_compile_definitions(velorin_standin_check PRIVATE UNICODE _UNICODE NOMINMAX
    VELORIN_BINARY_DIR="${CMAKE_BINARY_DIR}" VELORIN_STANDIN_RUNTIME="${VELORIN_STANDIN_RUNTIME}"
    # The SDK's own definition comes with a header that needs the WRL templates mingw-w64 lacks.
    VELORIN_STANDIN_VERSION=L"${STANDIN_VERSION}")
target_link_options(velorin_standin_check PRIVATE -static)
add_dependencies(velorin_standin_check velorin_webview2_standin)
add_custom_command(TARGET velorin_standin_check POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${VELORIN_WEBVIEW2_LOADER}"
            "$<TARGET_FILE_DIR:velorin_standin_check>/WebView2Loader.dll")
add_test(NAME windows.standin
         COMMAND ${VELORIN_XVFB_RUN} -a ${win32_screen}
                 ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/run_with_window_manager.py"
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:velorin_standin_check>)
set_tests_properties(windows.standin PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE LABELS wine)

# The resources, read from the executable on the host (icoutils).
find_program(VELORIN_WRESTOOL wrestool REQUIRED)
add_test(NAME windows.resources
         COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/check_resources.py"
                 --exe $<TARGET_FILE:velorin> --icons "${VELORIN_ICON_DIR}")
set_tests_properties(windows.resources PROPERTIES TIMEOUT 60)

# The shipped program against the stand-in runtime, one X server per case of
# run_webview_exchange.py: the main window's exchange, then a close from the title bar; a required
# setting and the first navigation that the runtime fails (a fatal stop); a runtime without the
# newer interfaces. Build velorin and velorin_webview2_standin first.
foreach(case main_window failing_setting failing_navigation old_runtime)
    add_test(NAME windows.webview.${case}
             COMMAND ${VELORIN_XVFB_RUN} -a -s "-screen 0 2560x1600x24"
                     ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/run_webview_exchange.py"
                     --exe $<TARGET_FILE:velorin> --runtime "${VELORIN_STANDIN_RUNTIME}" --case ${case}
                     --page "${CMAKE_BINARY_DIR}/generated/velorin_context/index.html"
                     --target-version "${STANDIN_VERSION}"
                     --endpoint "${VELORIN_ENDPOINT}" --wine ${CMAKE_CROSSCOMPILING_EMULATOR}
                     --artifacts "${CMAKE_CURRENT_BINARY_DIR}/windows/webview-${case}")
    set_tests_properties(windows.webview.${case} PROPERTIES TIMEOUT 240 RUN_SERIAL TRUE LABELS wine)
endforeach()

# The missing-runtime dialog and exit 101, one X server per case: the loader is there but no
# runtime (return, link), or the program was copied without its loader (no-loader).
foreach(case return link no-loader)
    add_test(NAME windows.runtime_dialog.${case}
             COMMAND ${VELORIN_XVFB_RUN} -a ${win32_screen}
                     ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/run_runtime_dialog.py"
                     --exe $<TARGET_FILE:velorin> --case ${case}
                     --wine ${CMAKE_CROSSCOMPILING_EMULATOR}
                     --artifacts "${CMAKE_CURRENT_BINARY_DIR}/windows")
    set_tests_properties(windows.runtime_dialog.${case} PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE LABELS wine)
endforeach()
