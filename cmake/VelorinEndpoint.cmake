# velorin_check_endpoint(<value> <out>): validates the service endpoint and returns its canonical
# form "scheme://host[:port]/".
#
# The endpoint must be an https origin whose path is "/": no credentials, no further path, no query,
# no fragment. Plain http is accepted only for a loopback host (localhost, 127.0.0.0/8, [::1]) so
# that test builds can point at a server on this machine. Anything else stops the configuration.
function(velorin_check_endpoint value out)
    set(why "")
    string(STRIP "${value}" text)
    if(NOT text MATCHES "^([A-Za-z][A-Za-z0-9+.-]*)://(.*)$")
        set(why "it is not an absolute URL")
    else()
        string(TOLOWER "${CMAKE_MATCH_1}" scheme)
        set(rest "${CMAKE_MATCH_2}")
        if(NOT scheme STREQUAL "https" AND NOT scheme STREQUAL "http")
            set(why "its scheme is '${scheme}', not https")
        elseif(rest MATCHES "[@?#\\\\]")
            set(why "an endpoint carries no credentials, query or fragment")
        elseif(NOT rest MATCHES "^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(:([0-9]+))?/?$")
            set(why "it is not an origin followed by the path /")
        else()
            string(TOLOWER "${CMAKE_MATCH_1}" host)
            set(port "${CMAKE_MATCH_3}")
            if(host MATCHES "^\\.|\\.\\.|^-|-\\.|\\.-" OR host STREQUAL "")
                set(why "its host '${host}' is not a valid host name")
            elseif(NOT port STREQUAL "" AND (port GREATER 65535 OR port EQUAL 0))
                set(why "its port ${port} is out of range")
            elseif(scheme STREQUAL "http" AND NOT (host STREQUAL "localhost"
                    OR host MATCHES "^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$" OR host STREQUAL "[::1]"))
                set(why "plain http is only allowed for a loopback host (localhost, 127.x.x.x, [::1])")
            endif()
        endif()
    endif()
    if(NOT why STREQUAL "")
        message(FATAL_ERROR
            "VELORIN_SERVICE_ENDPOINT='${value}' is not a valid service endpoint: ${why}.\n"
            "Give an https origin with the path /, for example https://app.example.com/")
    endif()
    if(NOT port STREQUAL "")
        math(EXPR port "${port}")  # drops leading zeros
        if((scheme STREQUAL "https" AND port EQUAL 443) OR (scheme STREQUAL "http" AND port EQUAL 80))
            set(port "")
        endif()
    endif()
    if(port STREQUAL "")
        set(${out} "${scheme}://${host}/" PARENT_SCOPE)
    else()
        set(${out} "${scheme}://${host}:${port}/" PARENT_SCOPE)
    endif()
endfunction()
