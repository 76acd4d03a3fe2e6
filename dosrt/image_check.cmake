# Run after a .COM file is linked: prints its size against its limit, writes
# the same figures as a line of the size table to SIZE_LINE, and fails the
# build when the image, with its stacks, does not fit.
#   NAME ELF COM NM LIMIT_PARAGRAPHS STACK_RESERVE STACK_TOP_GAP MAIN_STACK SIZE_LINE
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NAME}: cannot read the symbols of ${ELF}")
endif()
string(REGEX MATCH "([0-9a-fA-F]+) [A-Za-z] __end\n" m "${symbols}")
set(end_hex ${CMAKE_MATCH_1})
math(EXPR image_end "0x${end_hex}")
file(SIZE ${COM} file_bytes)

# A .COM file is loaded whole into one segment behind the PSP.
if(file_bytes GREATER 65278)
  message(FATAL_ERROR "${NAME}.COM: ${file_bytes} bytes, more than a .COM file can hold")
endif()
math(EXPR memory_bytes "${image_end} + 16")  # the canary behind the image
math(EXPR limit_bytes "${LIMIT_PARAGRAPHS} * 16")
if(limit_bytes GREATER 65536)
  set(limit_bytes 65536)
endif()
math(EXPR need_bytes "${memory_bytes} + ${STACK_RESERVE} + ${STACK_TOP_GAP}")
math(EXPR need_paragraphs "(${need_bytes} + 15) / 16")
math(EXPR limit_paragraphs "${limit_bytes} / 16")
set(extra "")
if(STACK_RESERVE GREATER 0)
  set(extra ", ${STACK_RESERVE} for its own stack")
endif()
message("${NAME}.COM: file ${file_bytes} bytes; in memory ${memory_bytes} bytes with its stacks${extra}: "
        "${need_paragraphs} of ${limit_paragraphs} paragraphs")
string(LENGTH "${NAME}" name_length)
math(EXPR pad "12 - ${name_length} - 4")
string(REPEAT " " ${pad} name_pad)
string(LENGTH "${file_bytes}" n)
math(EXPR pad "7 - ${n}")
string(REPEAT " " ${pad} file_pad)
string(LENGTH "${need_paragraphs}" n)
math(EXPR pad "5 - ${n}")
string(REPEAT " " ${pad} need_pad)
file(WRITE ${SIZE_LINE} "${NAME}.COM${name_pad}${file_pad}${file_bytes}  ${need_pad}${need_paragraphs} of ${limit_paragraphs}\n")
if(need_bytes GREATER limit_bytes)
  message(FATAL_ERROR "${NAME}.COM does not fit: ${need_bytes} bytes needed, ${limit_bytes} allowed")
endif()
# main() runs on the rest of the segment, above the image.
math(EXPR segment_need "${memory_bytes} + ${MAIN_STACK}")
if(segment_need GREATER 65536)
  message(FATAL_ERROR "${NAME}.COM leaves main() less than ${MAIN_STACK} bytes of stack in its segment")
endif()
