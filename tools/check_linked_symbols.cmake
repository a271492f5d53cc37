# cmake -DMAP=PROGRAM.map -DPROGRAM=NAME [-DREADELF=readelf -DBINARY=FILE]
#   -P check_linked_symbols.cmake
#
# Fails when the program (its own code, or the C++ runtime on its behalf)
# calls a C library function that only the shared C library can serve: the
# name-service look-ups (users, groups, hosts, services), the dynamic
# loader, character-set conversion, and locales, which load conversion
# modules at run time. Linked statically they would
# need the shared library of the very version they were built with at run
# time, or quietly fail. MAP is the link map the linker wrote with --cref:
# its cross-reference table names, for every symbol, the file that defines
# it and then every file that refers to it. References from within the C
# library itself do not count: the static one carries its loader and its
# conversions along for its own use, unused while the program stays away
# from them.

cmake_minimum_required(VERSION 3.18)

set(forbidden
  # users, groups and shadow passwords
  getpwnam getpwnam_r getpwuid getpwuid_r getpwent getpwent_r setpwent endpwent getpw fgetpwent
  getgrnam getgrnam_r getgrgid getgrgid_r getgrent getgrent_r setgrent endgrent
  getgrouplist initgroups getspnam getspnam_r getspent getsgnam getlogin getlogin_r cuserid
  # hosts, networks, protocols, services and aliases
  getaddrinfo getnameinfo gethostbyname gethostbyname_r gethostbyname2 gethostbyname2_r
  gethostbyaddr gethostbyaddr_r gethostent sethostent getnetbyname getnetbyaddr getnetent
  getprotobyname getprotobyname_r getprotobynumber getprotobynumber_r getprotoent
  getservbyname getservbyname_r getservbyport getservbyport_r getservent
  getrpcbyname getrpcbynumber getaliasbyname getnetgrent innetgr
  # the dynamic loader
  dlopen dlmopen dlsym dlvsym dladdr dlinfo
  # character-set conversion, and locales other than "C" (their character
  # sets and message catalogues need conversion modules; without a locale
  # set, the message look-ups the C++ runtime makes give back the text as
  # it stands)
  iconv_open iconv iconv_close setlocale newlocale)

if(NOT MAP OR NOT EXISTS "${MAP}")
  message(FATAL_ERROR "no link map at '${MAP}': the link writes it with -Map and --cref")
endif()
file(STRINGS "${MAP}" lines)

# The table: a symbol's first line holds its name and the file that
# defines it (a name too long for its column stands alone, the file on the
# next line); each further line, indented, names a file that refers to it.
set(inTable FALSE)
set(symbol "")
set(definitionNext FALSE)
set(found "")
foreach(line IN LISTS lines)
  if(NOT inTable)
    if(line STREQUAL "Cross Reference Table")
      set(inTable TRUE)
    endif()
  elseif(line MATCHES "^([^ ]+)( +[^ ].*)?$")
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT CMAKE_MATCH_2)
      set(definitionNext TRUE)
    endif()
  elseif(definitionNext)
    set(definitionNext FALSE)
  elseif(line MATCHES "^ +([^ ].*)$" AND symbol IN_LIST forbidden)
    set(file "${CMAKE_MATCH_1}")
    if(NOT file MATCHES "/libc\\.(a\\(|so)|/libc_nonshared\\.a\\(")
      list(APPEND found "${symbol} (called from ${file})")
    endif()
  endif()
endforeach()
if(NOT inTable)
  message(FATAL_ERROR "${MAP} has no cross-reference table: the link needs --cref")
endif()

# The linkers of most machines other than amd64 leave references to a
# shared library's symbols out of the table of a position-independent
# program (always the one that brought the library in, sometimes more). A
# program linked against the shared C library names each one it calls
# among its undefined dynamic symbols: with READELF and BINARY (the linked
# file) given, those are read too.
if(READELF AND BINARY)
  execute_process(COMMAND ${READELF} --dyn-syms -W ${BINARY}
    OUTPUT_VARIABLE dynamicSymbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} could not read the dynamic symbols of ${BINARY}")
  endif()
  string(REPLACE "\n" ";" dynamicSymbols "${dynamicSymbols}")
  foreach(line IN LISTS dynamicSymbols)
    if(line MATCHES " UND ([^ @]+)(@[^ ]*)?( \\([0-9]+\\))?$" AND CMAKE_MATCH_1 IN_LIST forbidden)
      set(called "${CMAKE_MATCH_1}")
      # Named once: by the table, where it names the caller.
      if(NOT found MATCHES "(^|;)${called} ")
        list(APPEND found "${called} (called from ${BINARY}, as its dynamic symbols say)")
      endif()
    endif()
  endforeach()
endif()

if(found)
  list(REMOVE_DUPLICATES found)
  string(REPLACE ";" "\n  " shown "${found}")
  message(FATAL_ERROR "${PROGRAM} calls what only the shared C library can serve "
    "(name-service look-ups, the dynamic loader, character-set conversion or "
    "locales; see DEVELOPERS.md):\n  ${shown}")
endif()
