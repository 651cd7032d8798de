# Target helpers shared by the whole tree. Sources are found by folder, so a
# new unit is a new file and nothing else.

set(PLINKAR_SYSTEM_FLAGS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-stack-protector -fno-asynchronous-unwind-tables)

set(PLINKAR_SYSTEM_LIBRARIES "")
set(PLINKAR_LINKED_LIBRARIES "")

# Static library of the sources under dir/; an empty folder still gives a
# library, so the link lines stay the same. EXCLUDE_HOST leaves out host/,
# dos/ and web/ subfolders (the system's folders keep their editions'
# implementations there).
function(plinkar_library name dir)
    cmake_parse_arguments(PARSE_ARGV 2 arg "EXCLUDE_HOST" "" "")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    if(arg_EXCLUDE_HOST)
        list(FILTER sources EXCLUDE REGEX "/${dir}/(.*/)?(host|dos|web)/")
    endif()
    if(NOT sources)
        set(placeholder ${CMAKE_BINARY_DIR}/empty/${name}.cpp)
        file(WRITE ${placeholder} "// ${dir} has no sources yet\n")
        set(sources ${placeholder})
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    set(PLINKAR_LINKED_LIBRARIES ${PLINKAR_LINKED_LIBRARIES} ${name} PARENT_SCOPE)
endfunction()

# plinkar_system_library(subsystem [NAME target]): plinkar_<subsystem> by default.
function(plinkar_system_library subsystem)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME" "")
    set(name plinkar_${subsystem})
    if(arg_NAME)
        set(name ${arg_NAME})
    endif()
    plinkar_library(${name} ${subsystem} EXCLUDE_HOST)
    target_compile_options(${name} PRIVATE ${PLINKAR_SYSTEM_FLAGS})
    set(PLINKAR_LINKED_LIBRARIES ${PLINKAR_LINKED_LIBRARIES} PARENT_SCOPE)
    set(PLINKAR_SYSTEM_LIBRARIES ${PLINKAR_SYSTEM_LIBRARIES} ${name} PARENT_SCOPE)
endfunction()

function(plinkar_host_library name dir)
    plinkar_library(${name} ${dir})
    set(PLINKAR_LINKED_LIBRARIES ${PLINKAR_LINKED_LIBRARIES} PARENT_SCOPE)
endfunction()
