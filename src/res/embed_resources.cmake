# Writes the bytes of a compiled resource file (INPUT, a .res file) as a
# C++ array into OUTPUT, for the Linux layer to read its resources from.
# Run with cmake -DINPUT=... -DOUTPUT=... -P embed_resources.cmake.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_of_bytes)
string(REGEX REPLACE "(${line_of_bytes})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.new
  "// Made by the build from zq_register.res (${byte_count} bytes); not to be edited.\n"
  "#include <cstddef>\n\n"
  "extern const unsigned char compiled_resources[] = {\n    ${bytes}\n};\n"
  "extern const size_t compiled_resources_size = sizeof compiled_resources;\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
