# What `cmake --install` puts under CMAKE_INSTALL_PREFIX: the program, and its manual page and
# shell completions when the tree has them. Nothing of the stand-in service, the tests or the
# benchmarks is installed.
include(GNUInstallDirs)

install(TARGETS brindlekeep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# Installed compressed, as Debian policy asks (gzip -9n: no name or time stamp, so the bytes
# depend on the page alone).
find_program(BK_GZIP gzip)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/brindlekeep.1 AND BK_GZIP)
  set(bk_manual ${CMAKE_BINARY_DIR}/man/brindlekeep.1.gz)
  add_custom_command(OUTPUT ${bk_manual}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${BK_GZIP}
                             ${PROJECT_SOURCE_DIR}/docs/brindlekeep.1 ${bk_manual}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/brindlekeep.1
                     VERBATIM)
  add_custom_target(brindlekeep_manual ALL DEPENDS ${bk_manual})
  # `cmake --build … --target brindlekeep` then `cmake --install` must find the page.
  add_dependencies(brindlekeep brindlekeep_manual)
  install(FILES ${bk_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
elseif(EXISTS ${PROJECT_SOURCE_DIR}/docs/brindlekeep.1)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/brindlekeep.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT program)
endif()

# Each shell finds completions by file name in its own directory. Debian's zsh reads packages'
# completions from vendor-completions; everywhere else site-functions is the standard place.
if(BRINDLEKEEP_PACKAGING STREQUAL "deb")
  set(bk_zsh_completions ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(bk_zsh_completions ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
foreach(shell_file IN ITEMS
        "brindlekeep.bash|${CMAKE_INSTALL_DATADIR}/bash-completion/completions|brindlekeep"
        "_brindlekeep|${bk_zsh_completions}|_brindlekeep"
        "brindlekeep.fish|${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d|brindlekeep.fish")
  string(REPLACE "|" ";" parts "${shell_file}")
  list(GET parts 0 source)
  list(GET parts 1 destination)
  list(GET parts 2 name)
  if(EXISTS ${PROJECT_SOURCE_DIR}/completions/${source})
    install(FILES ${PROJECT_SOURCE_DIR}/completions/${source} DESTINATION ${destination} RENAME ${name}
            COMPONENT program)
  endif()
endforeach()
