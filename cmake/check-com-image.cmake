# Checks a .COM made by objcopy from its linked ELF image and prints its
# figures. The .COM must be exactly the ELF's loaded sections from 0x100 (where
# DOS loads it) to image_end, each byte where the ELF has it and zeros between
# the sections, so the two cannot drift apart; and it must fit below 64 KB.
# Then: the .COM's size, the room left in its 64 KB segment behind
# program_end (the variables and stacks end there), and the bytes of the
# variables kept above the segment.
#
# Usage: cmake -DELF_FILE=X.ELF -DCOM_FILE=X.COM -DREADELF=readelf -DNM=nm
#              -P check-com-image.cmake
cmake_minimum_required(VERSION 3.16)

set(LOAD_ADDRESS 256)  # 0x100, behind the PSP
set(SEGMENT_BYTES 65536)
get_filename_component(name ${COM_FILE} NAME)

function(fail message)
    file(REMOVE ${COM_FILE})
    message(FATAL_ERROR "${name}: ${message}")
endfunction()

function(hex_to_decimal hex out)
    math(EXPR value "0x${hex}")
    set(${out} ${value} PARENT_SCOPE)
endfunction()

# The value of a linker script symbol.
function(symbol_value symbol out)
    execute_process(COMMAND ${NM} ${ELF_FILE} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed OR NOT symbols MATCHES "(^|\n)([0-9a-f]+) [A-Za-z] ${symbol}\n")
        fail("no ${symbol} in ${ELF_FILE}")
    endif()
    hex_to_decimal(${CMAKE_MATCH_2} value)
    set(${out} ${value} PARENT_SCOPE)
endfunction()

# Whether the bytes [first, first + count) of the .COM are all zero.
function(check_zeros first count)
    if(count GREATER 0)
        file(READ ${COM_FILE} bytes OFFSET ${first} LIMIT ${count} HEX)
        if(NOT bytes MATCHES "^0*$")
            math(EXPR at "${first} + ${LOAD_ADDRESS}")
            fail("bytes between the ELF image's sections at ${at} are not zero")
        endif()
    endif()
endfunction()

symbol_value(image_end image_end)
symbol_value(program_end program_end)
file(SIZE ${COM_FILE} size)
math(EXPR image_bytes "${image_end} - ${LOAD_ADDRESS}")
if(NOT size EQUAL image_bytes)
    fail("${size} bytes, but the ELF image has ${image_bytes} from 0x100 to image_end")
endif()

# Section lines of readelf -S -W: [Nr] Name Type Address Offset Size ES Flags ...
execute_process(COMMAND ${READELF} -S -W ${ELF_FILE} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
    fail("readelf cannot read ${ELF_FILE}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(covered 0)  # .COM bytes checked so far, from its start
set(sections 0)
foreach(line ${lines})
    if(NOT line MATCHES "\\] +([^ ]+) +PROGBITS +([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) [0-9a-f]+ +([A-Z]*)")
        continue()
    endif()
    set(section ${CMAKE_MATCH_1})
    set(flags ${CMAKE_MATCH_5})
    hex_to_decimal(${CMAKE_MATCH_2} address)
    hex_to_decimal(${CMAKE_MATCH_3} offset)
    hex_to_decimal(${CMAKE_MATCH_4} bytes)
    if(NOT flags MATCHES "A" OR bytes EQUAL 0)
        continue()
    endif()
    math(EXPR first "${address} - ${LOAD_ADDRESS}")
    math(EXPR end "${first} + ${bytes}")
    if(first LESS covered OR end GREATER size)
        fail("section ${section} (${bytes} bytes at ${address}) lies outside 0x100 to image_end")
    endif()
    math(EXPR gap "${first} - ${covered}")
    check_zeros(${covered} ${gap})
    file(READ ${ELF_FILE} expected OFFSET ${offset} LIMIT ${bytes} HEX)
    file(READ ${COM_FILE} actual OFFSET ${first} LIMIT ${bytes} HEX)
    if(NOT actual STREQUAL expected)
        fail("section ${section} differs from the ELF image's")
    endif()
    set(covered ${end})
    math(EXPR sections "${sections} + 1")
endforeach()
if(sections EQUAL 0)
    fail("the ELF image has no loaded sections")
endif()
math(EXPR tail "${size} - ${covered}")
check_zeros(${covered} ${tail})

if(size GREATER_EQUAL SEGMENT_BYTES)
    fail("${size} bytes, over the 64 KB a .COM may have")
endif()
math(EXPR room "${SEGMENT_BYTES} - ${program_end}")
math(EXPR program_end_hex "${program_end}" OUTPUT_FORMAT HEXADECIMAL)
symbol_value(above_segment_end above_segment_end)
math(EXPR above "${above_segment_end} - ${SEGMENT_BYTES}")
message(STATUS "${name}: ${size} bytes; variables and stacks end at ${program_end_hex}, "
               "${room} bytes free in its 64 KB segment; ${above} bytes of variables above it")
