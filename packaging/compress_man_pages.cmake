# Run by CPack on the staged files before it makes the packages: Debian wants manual pages
# compressed at the highest level, with no name or time in the gzip header.
find_program(gzip gzip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(page IN LISTS staged)
  if(page MATCHES "/share/man/[^/]+/[^/]+$" AND NOT page MATCHES "\\.gz$" AND NOT IS_SYMLINK "${page}")
    execute_process(COMMAND ${gzip} -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
