# The man pages as `cmake --install` puts them, made from docs/tolmec1p.1 at install time:
# each headed with its own program's name, and naming the guide where this install puts it
# (the prefix is the install's own, --prefix included).
# Set by the install code before it: TOLMEC_MAN_SOURCE (the page), TOLMEC_MAN_WORK (where
# the pages are made), TOLMEC_MANDIR and TOLMEC_DOCDIR (relative to the prefix, or absolute).
foreach(dir MANDIR DOCDIR)
  if(IS_ABSOLUTE "${TOLMEC_${dir}}")
    set(full_${dir} "${TOLMEC_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${TOLMEC_${dir}}")
  endif()
endforeach()

file(READ "${TOLMEC_MAN_SOURCE}" page)
# The page as written names the guide under the default prefix.
set(guide_line "\n.IR /usr/local/share/doc/tolmec/toolkit.md :\n")
string(FIND "${page}" "${guide_line}" at)
if(at LESS 0)
  message(FATAL_ERROR "${TOLMEC_MAN_SOURCE}: SEE ALSO no longer names /usr/local/share/doc/tolmec/toolkit.md")
endif()
string(REPLACE "-" "\\-" doc_in_roff "${full_DOCDIR}")
string(REPLACE "${guide_line}" "\n.IR ${doc_in_roff}/toolkit.md :\n" page "${page}")

foreach(program tolmec1p tolmec1d)
  string(TOUPPER "${program}" title)
  string(REGEX REPLACE "^\\.TH TOLMEC1P " ".TH ${title} " made "${page}")
  file(WRITE "${TOLMEC_MAN_WORK}/${program}.1" "${made}")
endforeach()
file(INSTALL "${TOLMEC_MAN_WORK}/tolmec1p.1" "${TOLMEC_MAN_WORK}/tolmec1d.1" DESTINATION "${full_MANDIR}/man1")
