# The error-text check: no product code acts on what an error's message
# says. Callers act on an errors::Error by its kind (errors::Kind); its
# message is for people, and may change in wording, in quoting or in the
# path it names, which would silently change what the program does.
#
# A finding is a line of a product source (every .h and .cpp under
# plugin-runtime/, cmd/ and examples/, unit tests and testing/ folders aside)
# that
#   - compares a message with == or != ("err.message() == kText",
#     "kText != err.message()"),
#   - searches one (".message().starts_with(", ".find(", ".rfind(",
#     ".ends_with(", ".contains(", ".compare(", ".substr(",
#     ".find_first_of("), or
#   - compares a whole error with a made one ("== errors::New(...)", which
#     compares the message too).
# Both spellings of the accessor count, message() and Message().
#
#   cmake -DSOURCE_DIR=<tree> [-DEXPECT=<findings>] -P error_text_check.cmake
# Fails with one line per finding; with EXPECT, fails unless there are
# exactly that many (the check's own test runs it on error_text_check/).
cmake_minimum_required(VERSION 3.25)

set(_accessor "[Mm]essage\\(\\)")
set(_patterns
  "${_accessor}[ \t]*[!=]="
  "[!=]=[ \t]*[A-Za-z0-9_.>()-]*${_accessor}"
  "${_accessor}\\.(find|rfind|starts_with|ends_with|contains|compare|substr|find_first_of)\\("
  "[!=]=[ \t]*(dral::)?errors::(New|Error)\\(")

if(DEFINED EXPECT)
  file(GLOB_RECURSE _sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
else()
  file(GLOB_RECURSE _sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/plugin-runtime/*.cpp ${SOURCE_DIR}/plugin-runtime/*.h
    ${SOURCE_DIR}/cmd/*.cpp ${SOURCE_DIR}/cmd/*.h
    ${SOURCE_DIR}/examples/*.cpp ${SOURCE_DIR}/examples/*.h)
endif()

set(_findings "")
foreach(_source IN LISTS _sources)
  if(_source MATCHES "_test\\.cpp$" OR _source MATCHES "(^|/)testing/")
    continue()
  endif()
  # Read whole and split by hand: semicolons and brackets, which a CMake
  # list would take as its own, are kept as markers and put back for the
  # finding.
  file(READ ${SOURCE_DIR}/${_source} _text)
  string(REPLACE ";" "<semicolon>" _text "${_text}")
  string(REPLACE "[" "<open>" _text "${_text}")
  string(REPLACE "]" "<close>" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  set(_number 0)
  foreach(_line IN LISTS _lines)
    math(EXPR _number "${_number} + 1")
    set(_hit FALSE)
    foreach(_pattern IN LISTS _patterns)
      if(_line MATCHES "${_pattern}")
        set(_hit TRUE)
        break()
      endif()
    endforeach()
    if(NOT _hit)
      continue()
    endif()
    if(_hit)
      string(STRIP "${_line}" _shown)
      string(REPLACE "<open>" "[" _shown "${_shown}")
      string(REPLACE "<close>" "]" _shown "${_shown}")
      list(APPEND _findings "${_source}:${_number}: acts on an error's message, not its kind: ${_shown}")
    endif()
  endforeach()
endforeach()

list(LENGTH _findings _count)
foreach(_finding IN LISTS _findings)
  string(REPLACE "<semicolon>" ";" _finding "${_finding}")
  message(STATUS "${_finding}")
endforeach()
if(DEFINED EXPECT)
  if(NOT _count EQUAL EXPECT)
    message(FATAL_ERROR "${_count} findings, ${EXPECT} expected")
  endif()
elseif(_count GREATER 0)
  message(FATAL_ERROR "${_count} places act on an error's message")
endif()
