# Holds the compiled string table to the status area's buffer: every text,
# measured in code page 932 as the program loads it, must leave room for its
# NUL in STATUS_TEXT_SIZE bytes (taken from LIMIT_HEADER, app/dialog.h).
# The status area takes these texts as formats, and the longest of them,
# the failure text, grows with the ranking host (ZQ_RANKING_HOST).
# Stops the build when a text does not fit.
# Run with cmake -DINPUT=<.res> -DLIMIT_HEADER=... -P check_status_texts.cmake.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LIMIT_HEADER} limit_line REGEX "STATUS_TEXT_SIZE = [0-9]+")
string(REGEX REPLACE ".*STATUS_TEXT_SIZE = ([0-9]+).*" "\\1" status_text_size
       "${limit_line}")
if(NOT status_text_size MATCHES "^[0-9]+$")
  message(FATAL_ERROR "STATUS_TEXT_SIZE not found in ${LIMIT_HEADER}")
endif()

file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR file_size "${hex_length} / 2")

# The little-endian 16-bit word at byte offset `at`.
function(res_word at out)
  math(EXPR digit "${at} * 2")
  string(SUBSTRING "${hex}" ${digit} 2 low)
  math(EXPR digit "${digit} + 2")
  string(SUBSTRING "${hex}" ${digit} 2 high)
  math(EXPR value "0x${high}${low}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

function(res_dword at out)
  res_word(${at} low)
  math(EXPR next "${at} + 2")
  res_word(${next} high)
  math(EXPR value "${high} * 65536 + ${low}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# A type or name field at `at`: its ordinal (-1 for a string) and where the
# next field begins.
function(res_name_or_ordinal at out_ordinal out_next)
  res_word(${at} first)
  if(first EQUAL 65535)
    math(EXPR ordinal_at "${at} + 2")
    res_word(${ordinal_at} ordinal)
    math(EXPR next "${at} + 4")
  else()
    set(ordinal -1)
    set(next ${at})
    set(unit ${first})
    while(NOT unit EQUAL 0)
      math(EXPR next "${next} + 2")
      res_word(${next} unit)
    endwhile()
    math(EXPR next "${next} + 2")
  endif()
  set(${out_ordinal} ${ordinal} PARENT_SCOPE)
  set(${out_next} ${next} PARENT_SCOPE)
endfunction()

set(RT_STRING 6)
set(STRINGS_PER_BLOCK 16)
set(too_long "")
set(offset 0)
while(TRUE)
  math(EXPR left "${file_size} - ${offset}")
  if(left LESS 8)
    break()
  endif()
  res_dword(${offset} data_size)
  math(EXPR at "${offset} + 4")
  res_dword(${at} header_size)
  math(EXPR at "${offset} + 8")
  res_name_or_ordinal(${at} type name_at)
  res_name_or_ordinal(${name_at} block rest)
  if(type EQUAL RT_STRING AND block GREATER 0)
    # A block of 16 counted UTF-16 strings; block n holds ids (n - 1) * 16 on.
    math(EXPR at "${offset} + ${header_size}")
    math(EXPR first_id "(${block} - 1) * ${STRINGS_PER_BLOCK}")
    foreach(index RANGE 15)
      res_word(${at} length)
      math(EXPR at "${at} + 2")
      set(bytes 0)
      if(length GREATER 0)
        math(EXPR last_unit "${length} - 1")
        foreach(k RANGE ${last_unit})
          res_word(${at} unit)
          math(EXPR at "${at} + 2")
          # Code page 932: ASCII and the half-width katakana take one byte,
          # every other character two.
          if(unit LESS 128 OR (unit GREATER_EQUAL 65377 AND unit LESS_EQUAL 65439))
            math(EXPR bytes "${bytes} + 1")
          else()
            math(EXPR bytes "${bytes} + 2")
          endif()
        endforeach()
      endif()
      if(bytes GREATER_EQUAL status_text_size)
        math(EXPR id "${first_id} + ${index}")
        string(APPEND too_long "\n  text ${id}: ${bytes} bytes")
      endif()
    endforeach()
  endif()
  math(EXPR offset "(${offset} + ${header_size} + ${data_size} + 3) / 4 * 4")
endwhile()

if(too_long)
  message(FATAL_ERROR "A status text holds at most ${status_text_size} bytes with its "
    "NUL; these texts of the string table (with the ranking host "
    "'${ZQ_RANKING_HOST}') do not fit:${too_long}")
endif()
