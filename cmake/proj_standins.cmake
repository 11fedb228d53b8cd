# Stand-ins for two of PROJ's libraries, for the programs that link the map
# service.
#
# Debian's libproj links libcurl (for grids fetched over the network) and
# libtiff (for GeoTIFF grid files), and through them some 35 more libraries
# (TLS, Kerberos, LDAP, SSH, image codecs). The map service never lets PROJ
# reach either: its pipelines need no grid, its context has no resource
# folder and PROJ's network access stays off. Yet a CGI program loads and
# relocates every one of those libraries on each request, which costs more
# than a map of the whole grid takes to draw.
#
# So the build makes a stand-in for each of the two, under the same name
# (soname) and symbol versions: every function libproj imports from it,
# returning 0, which is a null handle for the entry points (curl_easy_init,
# TIFFClientOpen), so that PROJ would see a grid or a download it cannot
# have. The functions are read from the libproj the build links, so a PROJ
# that imports another function gets it too. The programs find the
# stand-ins first through their RPATH (DT_RPATH, which applies to the
# libraries' own dependencies too): the build folder's proj-standins/ in the
# build tree, and lgtmap/ beside the CGI folder when installed (with a CGI
# folder given relative to the prefix; an absolute one installs no
# stand-ins and the program loads PROJ's own libraries). Only with libgd
# linked statically: a shared libgd links the real libtiff.
#
#   LGT_PROJ_STANDINS   ON by default; the Debian package turns it off, so
#                       that the program links PROJ's libraries as Debian
#                       ships them.
option(LGT_PROJ_STANDINS "Stand-ins for PROJ's network and GeoTIFF libraries in the map service's programs" ON)
set(LGT_PROJ_STANDIN_SUBDIR proj-standins)
set(LGT_PROJ_STANDIN_DIR ${CMAKE_BINARY_DIR}/${LGT_PROJ_STANDIN_SUBDIR})
set(LGT_PROJ_STANDIN_TARGETS "")

# The libraries stood in: by the start of their file name.
set(LGT_PROJ_STANDIN_NAMES "libcurl" "libtiff")

function(lgt_make_proj_standins)
  # A shared libgd links the real libtiff, for which the stand-in would not do.
  if(NOT LGT_GD_STATIC_PATHS)
    message(STATUS "PROJ stand-ins: libgd is linked as a shared library; the map service loads PROJ's own libraries")
    return()
  endif()
  set(projlib "")
  foreach(l ${PROJ_LINK_LIBRARIES})
    if(l MATCHES "/libproj[^/]*$")
      set(projlib ${l})
    endif()
  endforeach()
  if(NOT projlib OR NOT CMAKE_READELF)
    message(STATUS "PROJ stand-ins: no libproj or readelf found; the map service loads PROJ's own libraries")
    return()
  endif()
  execute_process(COMMAND ${CMAKE_READELF} -W -V --dyn-syms ${projlib} OUTPUT_VARIABLE elf RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(STATUS "PROJ stand-ins: readelf cannot read ${projlib}")
    return()
  endif()
  string(REPLACE ";" "," elf "${elf}")
  string(REPLACE "\n" ";" lines "${elf}")
  # "File: libcurl-gnutls.so.4 ..." then its "Name: CURL_GNUTLS_3 ..." lines
  # tell which library each symbol version belongs to; the imported symbols
  # read "... UND curl_easy_init@CURL_GNUTLS_3 (10)", before those lines.
  set(file "")
  set(imports "")
  foreach(line ${lines})
    if(line MATCHES "File: ([^ ]+)")
      set(file ${CMAKE_MATCH_1})
    elseif(line MATCHES "Name: ([^ ]+)" AND file)
      set(version_file_${CMAKE_MATCH_1} ${file})
    elseif(line MATCHES " UND ([A-Za-z_][A-Za-z0-9_]*@[A-Za-z0-9_.]+)")
      list(APPEND imports ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(files "")
  foreach(import ${imports})
    string(REPLACE "@" ";" parts ${import})
    list(GET parts 0 sym)
    list(GET parts 1 ver)
    set(f "${version_file_${ver}}")
    foreach(name ${LGT_PROJ_STANDIN_NAMES})
      string(FIND "${f}" "${name}" at)
      if(at EQUAL 0)
        list(APPEND syms_${f} ${sym})
        set(version_of_${f} ${ver})
        list(APPEND files ${f})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(targets "")
  set(n 0)
  foreach(f ${files})
    if(NOT f MATCHES "^lib(.+)(\\.so(\\.[0-9]+)*)$")
      continue()
    endif()
    set(base ${CMAKE_MATCH_1})
    set(suffix ${CMAKE_MATCH_2})
    set(src ${LGT_PROJ_STANDIN_DIR}/src/${f}.cpp)
    set(map ${LGT_PROJ_STANDIN_DIR}/src/${f}.map)
    set(code "// Made by cmake/proj_standins.cmake from ${projlib}: the functions\n// libproj imports from ${f}, each returning 0.\nextern \"C\" {\n")
    set(global "")
    list(REMOVE_DUPLICATES syms_${f})
    foreach(s ${syms_${f}})
      string(APPEND code "long ${s}() { return 0; }\n")
      string(APPEND global " ${s};")
    endforeach()
    string(APPEND code "}\n")
    file(WRITE ${src}.new "${code}")
    file(WRITE ${map}.new "${version_of_${f}} { global:${global} local: *; };\n")
    # Rewritten only when changed, so that nothing is rebuilt for nothing.
    foreach(out ${src} ${map})
      file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
      file(REMOVE ${out}.new)
    endforeach()
    set(t lgt_proj_standin_${n})
    math(EXPR n "${n} + 1")
    add_library(${t} SHARED ${src})
    set_target_properties(${t} PROPERTIES OUTPUT_NAME ${base} PREFIX lib SUFFIX ${suffix} NO_SONAME ON
                          LIBRARY_OUTPUT_DIRECTORY ${LGT_PROJ_STANDIN_DIR} LINK_DEPENDS ${map})
    target_link_options(${t} PRIVATE -Wl,-soname,${f} -Wl,--version-script=${map} -Wl,--as-needed)
    list(APPEND targets ${t})
    message(STATUS "PROJ stand-in: ${f} (${version_of_${f}}, ${syms_${f}})")
  endforeach()
  set(LGT_PROJ_STANDIN_TARGETS ${targets} PARENT_SCOPE)
endfunction()

if(LGT_PROJ_STANDINS)
  lgt_make_proj_standins()
endif()

# lgt_use_proj_standins(TARGET FOLDER): TARGET, a program installed into the
# folder the variable named FOLDER holds (LGT_INSTALL_CGIDIR,
# CMAKE_INSTALL_BINDIR), finds the stand-ins first. Its RPATH names them
# relative to the program: in the build tree beside it (the build folder's
# top), and where cmake/install.cmake installs them.
function(lgt_use_proj_standins target folder)
  if(NOT LGT_PROJ_STANDIN_TARGETS)
    return()
  endif()
  add_dependencies(${target} ${LGT_PROJ_STANDIN_TARGETS})
  target_link_options(${target} PRIVATE -Wl,--disable-new-dtags)
  # One RPATH in the build tree and installed, so that nothing rewrites it.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${LGT_PROJ_STANDIN_SUBDIR}"
                                             BUILD_WITH_INSTALL_RPATH ON)
  set_property(GLOBAL APPEND PROPERTY LGT_PROJ_STANDIN_USERS "${target}=${folder}")
endfunction()
