# cmake -DPAGE=... -DERROR_NUMBERS=... -DVERSION=... -DGROFF=... -DMAN=... -DMANDOC=...
#   -P check_manual_page.cmake
#
# Fails when groff, man-db or mandoc's lint says anything at all about the
# page, when its title line names another version than the project's, or
# when an error number of the program has no entry under DIAGNOSTICS.

foreach(tool GROFF MAN MANDOC)
  if(NOT ${tool} OR ${tool} MATCHES "-NOTFOUND$")
    message(FATAL_ERROR
      "${tool} not found: install groff-base, man-db and mandoc (tools/install-deps)")
  endif()
endforeach()

# Runs one formatter over the page; anything it writes to standard error
# is a complaint. A fixed locale and width keep the result the same for
# whoever runs it.
function(expect_silence)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=80 MANPAGER=cat PAGER=cat ${ARGN}
    RESULT_VARIABLE status
    OUTPUT_QUIET
    ERROR_VARIABLE complaints)
  if(NOT status EQUAL 0 OR NOT complaints STREQUAL "")
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "${shown} (status ${status}):\n${complaints}")
  endif()
endfunction()

expect_silence(${GROFF} -ww -mandoc -z ${PAGE})
expect_silence(${MAN} --warnings -l ${PAGE})
# mandoc's lint writes what it finds to standard output, and its style
# remarks too.
execute_process(COMMAND ${MANDOC} -Tlint ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE lint ERROR_VARIABLE lint)
if(NOT status EQUAL 0 OR NOT lint STREQUAL "")
  message(FATAL_ERROR "mandoc -Tlint ${PAGE} (status ${status}):\n${lint}")
endif()

file(STRINGS "${PAGE}" title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT title MATCHES "\"talvocfg ${VERSION}\"")
  message(FATAL_ERROR "the title line of ${PAGE} does not name talvocfg ${VERSION}: ${title}")
endif()

# Every number of the ErrorNumber enumeration stands in a tag of the
# DIAGNOSTICS list: a .B or .BR line right after .TP.
file(READ "${ERROR_NUMBERS}" header)
string(REGEX MATCH "enum class ErrorNumber[^}]*" numbering "${header}")
string(REGEX MATCHALL "k[A-Za-z]+ = [0-9]+" entries "${numbering}")
if(NOT entries)
  message(FATAL_ERROR "no error numbers found in ${ERROR_NUMBERS}")
endif()

# One list item per line; ";" and brackets would split or join items.
file(READ "${PAGE}" page)
string(REGEX REPLACE "[][;]" "_" page "${page}")
string(REPLACE "\n" ";" lines "${page}")
set(inDiagnostics FALSE)
set(afterTp FALSE)
set(tagged "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.SH ")
    set(inDiagnostics FALSE)
    if(line MATCHES "^\\.SH DIAGNOSTICS")
      set(inDiagnostics TRUE)
    endif()
  elseif(inDiagnostics AND afterTp AND line MATCHES "^\\.BR? ")
    string(REGEX MATCHALL "[0-9]+" numbers "${line}")
    list(APPEND tagged ${numbers})
  endif()
  if(line MATCHES "^\\.TP")
    set(afterTp TRUE)
  else()
    set(afterTp FALSE)
  endif()
endforeach()

set(missing "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^(k[A-Za-z]+) = ([0-9]+)$" "\\2" number "${entry}")
  list(FIND tagged "${number}" found)
  if(found EQUAL -1)
    list(APPEND missing "${entry}")
  endif()
endforeach()
if(missing)
  string(REPLACE ";" ", " missing "${missing}")
  message(FATAL_ERROR "error numbers without an entry under DIAGNOSTICS in ${PAGE}: ${missing}")
endif()
