# Writes CHANGELOG.md as a Debian changelog, the form a native package's
# changelog.gz takes:
#   cmake -DIN=CHANGELOG.md -DOUT=changelog -DMAINTAINER="..." -P debian_changelog.cmake
# Each "## VERSION (YYYY-MM-DD HH:MM UTC)" section becomes one entry, each "- " item
# one "  * " line with its continuation lines indented to match.
file(STRINGS "${IN}" lines ENCODING UTF-8)
set(days Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(out "")
set(trailer "")

function(rfc2822 date time result)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${date}")
  set(y ${CMAKE_MATCH_1})
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  # Zeller's congruence, January and February counted in the year before.
  set(yy ${y})
  set(mm ${m})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
    math(EXPR mm "${m} + 12")
  endif()
  math(EXPR h "(${d} + (13 * (${mm} + 1)) / 5 + ${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + 6) % 7")
  list(GET days ${h} day)
  math(EXPR mi "${m} - 1")
  list(GET months ${mi} month)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${result} "${day}, ${d} ${month} ${y} ${time}:00 +0000" PARENT_SCOPE)
endfunction()

foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9-]+) ([0-9][0-9]:[0-9][0-9]) UTC\\)")
    string(APPEND out "${trailer}d88cut (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
    rfc2822("${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}" when)
    set(trailer "\n -- ${MAINTAINER}  ${when}\n\n")
  elseif(trailer STREQUAL "")
    # The title and the lines before the first version.
  elseif(line MATCHES "^- (.*)")
    string(APPEND out "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)")
    string(APPEND out "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
file(WRITE "${OUT}" "${out}${trailer}")
