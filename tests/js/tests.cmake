# The page scripts: their build-time embedding, and the scripts themselves run in Node.js against a
# fake window. A helper program prints them as the host renders them; node's test runner loads
# them from there.
if(CMAKE_CROSSCOMPILING)
    return()
endif()

add_test(NAME tools.gen_page_scripts
         COMMAND Python3::Interpreter "${CMAKE_CURRENT_LIST_DIR}/gen_page_scripts_test.py")

add_executable(velorin_page_scripts_dump "${CMAKE_CURRENT_LIST_DIR}/page_scripts_dump.cpp")
target_link_libraries(velorin_page_scripts_dump PRIVATE velorin_core)

find_program(VELORIN_NODE node)
if(NOT VELORIN_NODE)
    message(WARNING "node not found: the page script tests are not registered")
    return()
endif()
file(GLOB page_script_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.test.mjs")
add_test(NAME js.page_scripts COMMAND ${VELORIN_NODE} --test ${page_script_tests})
set_tests_properties(js.page_scripts PROPERTIES TIMEOUT 120
    ENVIRONMENT "VELORIN_PAGE_SCRIPTS_DUMP=$<TARGET_FILE:velorin_page_scripts_dump>")
