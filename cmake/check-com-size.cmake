# Prints a .COM image's size and fails when it is 64 KB or more (DOS loads a
# .COM into one segment). Usage: cmake -DCOM_FILE=X.COM -P check-com-size.cmake
file(SIZE ${COM_FILE} size)
get_filename_component(name ${COM_FILE} NAME)
math(EXPR room "65536 - ${size}")
if(size GREATER_EQUAL 65536)
    file(REMOVE ${COM_FILE})
    message(FATAL_ERROR "${name}: ${size} bytes, over the 64 KB a .COM may have")
endif()
message(STATUS "${name}: ${size} bytes (${room} bytes below 64 KB)")
