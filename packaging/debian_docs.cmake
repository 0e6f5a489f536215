# The files Debian wants in /usr/share/doc/<package>/, made from the release
# (PROJECT_VERSION, VORLUND_RELEASE_DATE) and LICENSE, so that neither the
# version, the date nor the licence text is written a second time.

# Sets out_var to the date iso_date (YYYY-MM-DD) written as a Debian
# changelog's trailer wants it ("Sat, 12 Dec 2026 00:00:00 +0000", as date -R
# writes it). The weekday is computed here because string(TIMESTAMP) only
# knows the present moment. A date that does not exist stops the build.
function(vorlund_debian_date iso_date out_var)
  if(NOT iso_date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "release date '${iso_date}' is not YYYY-MM-DD")
  endif()
  set(year ${CMAKE_MATCH_1})
  set(month ${CMAKE_MATCH_2})
  set(day_text ${CMAKE_MATCH_3})  # two digits, as date -R writes it
  # As numbers, without the leading zero, for the list indexes below.
  math(EXPR month "${month}")
  math(EXPR day "${day_text}")
  set(days_in_month 31 28 31 30 31 30 31 31 30 31 30 31)
  math(EXPR by4 "${year} % 4")
  math(EXPR by100 "${year} % 100")
  math(EXPR by400 "${year} % 400")
  if((by4 EQUAL 0 AND NOT by100 EQUAL 0) OR by400 EQUAL 0)
    set(leap TRUE)
  else()
    set(leap FALSE)
  endif()
  if(month LESS 1 OR month GREATER 12)
    message(FATAL_ERROR "release date '${iso_date}' has no month ${month}")
  endif()
  math(EXPR month_index "${month} - 1")
  list(GET days_in_month ${month_index} last_day)
  if(month EQUAL 2 AND leap)
    set(last_day 29)
  endif()
  if(day LESS 1 OR day GREATER last_day)
    message(FATAL_ERROR "release date '${iso_date}' has no day ${day}")
  endif()

  # Sakamoto's day of the week: 0 is Sunday.
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  list(GET month_offsets ${month_index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday
       "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekday_names ${weekday} weekday_name)
  list(GET month_names ${month_index} month_name)
  set(${out_var}
      "${weekday_name}, ${day_text} ${month_name} ${year} 00:00:00 +0000"
      PARENT_SCOPE)
endfunction()

# Writes a machine-readable Debian copyright file to out_file: the project's
# own notice and the licence text, both taken from the LICENSE file.
function(vorlund_debian_copyright license_file maintainer out_file)
  file(STRINGS ${license_file} notice REGEX "^Copyright \\(c\\) ")
  list(LENGTH notice notice_count)
  if(NOT notice_count EQUAL 1)
    message(FATAL_ERROR "${license_file}: expected one 'Copyright (c)' line")
  endif()
  string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${notice}")

  # The licence paragraph's text is the permission notice and the disclaimer:
  # what follows the copyright line, indented by one space, with each empty
  # line written " ." as the format requires.
  file(READ ${license_file} text)
  string(FIND "${text}" "${notice}" at)
  string(LENGTH "${notice}" notice_length)
  math(EXPR after "${at} + ${notice_length}")
  string(SUBSTRING "${text}" ${after} -1 body)
  string(STRIP "${body}" body)
  string(REGEX REPLACE "\n\n" "\n.\n" body "${body}")
  string(REGEX REPLACE "\n" "\n " body "${body}")

  file(WRITE ${out_file}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vorlund
Upstream-Contact: ${maintainer}

Files: *
Copyright: ${holder}
License: MIT

License: MIT
 ${body}
")
endfunction()
