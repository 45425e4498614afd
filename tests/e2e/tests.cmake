# Test builds of the program. They differ from the product only in their generated context: the
# shipped program has no way to change its endpoint.
if(NOT VELORIN_PLATFORM STREQUAL "gtk")
    return()
endif()

# Points at the loopback server that the end-to-end tests start.
set(VELORIN_E2E_PORT 47831 CACHE STRING "Port of the end-to-end test server")
velorin_add_context(velorin_context_e2e ENDPOINT "http://127.0.0.1:${VELORIN_E2E_PORT}/")
# Its invoke key can be chosen by the test (VELORIN_E2E_INVOKE_KEY), so that a page can look for it.
velorin_add_program(velorin-e2e velorin_context_e2e MAIN "${CMAKE_CURRENT_LIST_DIR}/known_key_main.cpp")

# Its window address is not a URL: the context assembly must stop, and the program exit 101.
velorin_add_context(velorin_context_bad_url ENDPOINT "${VELORIN_ENDPOINT}" WINDOW_URL "not a url")
velorin_add_program(velorin-bad-url velorin_context_bad_url)

# Its window keeps its browsing data in a folder of its own, given relative to the local data folder.
velorin_add_context(velorin_context_e2e_data_dir ENDPOINT "http://127.0.0.1:${VELORIN_E2E_PORT}/"
                    WINDOW_SETTINGS [=[{"dataDirectory": "profiles/deep/a"}]=])
velorin_add_program(velorin-e2e-data-dir velorin_context_e2e_data_dir)

# Its window is defined with visible false: made, loaded, never shown.
velorin_add_context(velorin_context_e2e_hidden ENDPOINT "http://127.0.0.1:${VELORIN_E2E_PORT}/"
                    WINDOW_SETTINGS [=[{"visible": false}]=])
velorin_add_program(velorin-e2e-hidden velorin_context_e2e_hidden)

# The bridge as a page of the local origin sees it: a test page embedded next to the product's
# files, shown first, in a build whose invoke key the test chooses (VELORIN_E2E_INVOKE_KEY).
velorin_add_context(velorin_context_e2e_local ENDPOINT "http://127.0.0.1:${VELORIN_E2E_PORT}/"
                    WINDOW_SETTINGS "{\"url\": \"bridge-test.html?port=${VELORIN_E2E_PORT}\"}"
                    EXTRA_WWW "${CMAKE_CURRENT_LIST_DIR}/local_www")
velorin_add_program(velorin-e2e-local velorin_context_e2e_local MAIN "${CMAKE_CURRENT_LIST_DIR}/known_key_main.cpp")

# The other end of the drag-and-drop case: a window that offers a file to drag.
add_executable(velorin-e2e-drag-source "${CMAKE_CURRENT_LIST_DIR}/drag_source.c")
target_link_libraries(velorin-e2e-drag-source PRIVATE PkgConfig::GTK3)

# One test per case; each starts its own X server, window manager and loopback server. They share
# the endpoint's port, so they run one at a time.
set(VELORIN_E2E_CASES endpoint window close storage content-crash durability bad-url no-display local-scheme local-page
    navigation new-window window-close title data-directory hidden unreachable zoom drop bridge-remote
    bridge-local hostile)
foreach(case IN LISTS VELORIN_E2E_CASES)
    add_test(NAME e2e.${case}
             COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/run_e2e.py" --case ${case}
                     --programs $<TARGET_FILE_DIR:velorin-e2e>
                     --port ${VELORIN_E2E_PORT} --artifacts "${CMAKE_CURRENT_BINARY_DIR}/e2e")
    set_tests_properties(e2e.${case} PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE LABELS e2e)
endforeach()
# The storage case starts the program twice.
set_tests_properties(e2e.storage PROPERTIES TIMEOUT 180)
# Nine program runs, four of them with 100,000 calls; several times slower under the sanitizers.
if(VELORIN_SANITIZE)
    set_tests_properties(e2e.hostile PROPERTIES TIMEOUT 3600)
else()
    set_tests_properties(e2e.hostile PROPERTIES TIMEOUT 900)
endif()

# The requests of the Windows build's exchange (tests/windows/exchange/), made from pages of the
# local test build and of the endpoint: the answers must be the ones it expects of Windows.
add_test(NAME e2e.exchange
         COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/run_e2e.py" --case exchange
                 --programs $<TARGET_FILE_DIR:velorin-e2e> --port ${VELORIN_E2E_PORT}
                 --page "${CMAKE_BINARY_DIR}/generated/velorin_context_e2e_local/index.html"
                 --artifacts "${CMAKE_CURRENT_BINARY_DIR}/e2e")
set_tests_properties(e2e.exchange PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE LABELS e2e)

# The demo (demo/demo.cmake) with the sample app's own server, on the demo build's port.
add_test(NAME e2e.demo
         COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/run_e2e.py" --case demo
                 --programs $<TARGET_FILE_DIR:velorin-demo>
                 --port ${VELORIN_DEMO_PORT} --artifacts "${CMAKE_CURRENT_BINARY_DIR}/e2e")
# It starts the program twice.
set_tests_properties(e2e.demo PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE LABELS e2e)

# Under the sanitizers (linux-asan) the program's own leaks fail a case: LeakSanitizer reports
# them at exit, which turns the exit status into 1. Toolkit and engine internals are suppressed, and
# so is one UndefinedBehaviorSanitizer report that the engine causes in our binary's code.
if(VELORIN_SANITIZE)
    foreach(case IN LISTS VELORIN_E2E_CASES ITEMS exchange demo)
        set_tests_properties(e2e.${case} PROPERTIES ENVIRONMENT
            "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/leak_suppressions.txt:print_suppressions=0;UBSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/undefined_behavior_suppressions.txt:print_stacktrace=1")
    endforeach()
endif()
