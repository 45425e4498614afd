# Checks of the Windows build: the backend against the real window system (Wine in an X server),
# the executable's resources (read on the build host), and the start without a WebView2 Runtime.
if(NOT WIN32 OR NOT TARGET velorin_platform)
    return()
endif()

# Tools of the host that run the Wine checks: an X server per test, a window manager, and X
# clients that find, screenshot and drive the dialog.
find_program(VELORIN_XVFB_RUN xvfb-run)
find_program(VELORIN_WRESTOOL wrestool)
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
        message(WARNING "missing xvfb-run or ${missing_gui_tools}: velorin_win32_tests is built but not registered")
    endif()
else()
    add_test(NAME velorin_win32_tests COMMAND velorin_win32_tests)
endif()

if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()

# The resources, read from the executable on the host (icoutils).
if(VELORIN_WRESTOOL)
    add_test(NAME windows.resources
             COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/check_resources.py"
                     --exe $<TARGET_FILE:velorin> --icons "${VELORIN_ICON_DIR}")
    set_tests_properties(windows.resources PROPERTIES TIMEOUT 60)
else()
    message(WARNING "wrestool (icoutils) not found: the resource test is not registered")
endif()

# The missing-runtime dialog and exit 101, one X server per case.
if(VELORIN_XVFB_RUN AND NOT missing_gui_tools)
    foreach(case return link)
        add_test(NAME windows.runtime_dialog.${case}
                 COMMAND ${VELORIN_XVFB_RUN} -a ${win32_screen}
                         ${Python3_EXECUTABLE} "${CMAKE_CURRENT_LIST_DIR}/run_runtime_dialog.py"
                         --exe $<TARGET_FILE:velorin> --case ${case}
                         --wine ${CMAKE_CROSSCOMPILING_EMULATOR}
                         --artifacts "${CMAKE_CURRENT_BINARY_DIR}/windows")
        set_tests_properties(windows.runtime_dialog.${case} PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE LABELS wine)
    endforeach()
else()
    message(WARNING "missing ${missing_gui_tools}: the runtime-dialog tests are not registered")
endif()
