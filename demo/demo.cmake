# The demo build: the program with a loopback endpoint, where demo/serve.py serves the sample app
# (scripts/run --demo). Like the test builds it differs from the product only in its generated
# context; the shipped program has no way to change its endpoint.
if(NOT VELORIN_PLATFORM STREQUAL "gtk")
    return()
endif()

set(VELORIN_DEMO_PORT 47832 CACHE STRING "Port on 127.0.0.1 of the sample app that the demo build shows")
velorin_add_context(velorin_context_demo ENDPOINT "http://127.0.0.1:${VELORIN_DEMO_PORT}/")
velorin_add_program(velorin-demo velorin_context_demo)
