# Install rules: cmake --install BUILD [--prefix DIR]
#   CGI programs           LGT_INSTALL_CGIDIR (default lib/cgi-bin under the
#                          prefix: /usr/lib/cgi-bin, Debian's, for prefix /usr)
#   the PROJ stand-ins     lgtmap/ beside LGT_INSTALL_CGIDIR (lib/lgtmap)
#   lgt_accumulate, lgt_check, lgt_demo_data, lgtmap.fcgi   bin
#   the viewer page        share/lgtmap/web (without its tests and node packages;
#                          the web map page's Leaflet from web/node_modules)
#   the web server files   share/lgtmap/deploy
#   the demo's map outlines share/lgtmap/outlines.txt (when LGT_DEMO_OUTLINES
#                          names a file)
include(GNUInstallDirs)

# A string, not a path: CMake would make a relative path given with -D
# absolute under the build folder.
set(LGT_INSTALL_CGIDIR "lib/cgi-bin" CACHE STRING
    "Folder the web server runs CGI programs from (relative: under the prefix)")
set(LGT_DEMO_OUTLINES "" CACHE FILEPATH
    "Map outlines for the installed lgt_demo_data (tools/mapdata/prepare.sh writes them)")

# The CGI programs and the command-line tools; a new program joins its list.
set(LGT_CGI_PROGRAMS lgtmap.cgi lgtstat.cgi lgtwms.cgi)
set(LGT_TOOL_PROGRAMS lgt_accumulate lgt_check lgt_demo_data lgtmap.fcgi)

install(TARGETS ${LGT_CGI_PROGRAMS} RUNTIME DESTINATION ${LGT_INSTALL_CGIDIR})
# The map service's stand-ins for PROJ's network and GeoTIFF libraries
# (cmake/proj_standins.cmake), in lgtmap/ beside the CGI folder, where the
# program's RPATH looks; a CGI folder outside the prefix gets none.
# The programs' RPATH names the installed folder relative to each (and
# the build folder's, cmake/proj_standins.cmake).
if(LGT_PROJ_STANDIN_TARGETS AND NOT IS_ABSOLUTE "${LGT_INSTALL_CGIDIR}")
  get_filename_component(standin_dir "/${LGT_INSTALL_CGIDIR}/../lgtmap" ABSOLUTE)
  string(REGEX REPLACE "^/" "" standin_dir "${standin_dir}")
  install(TARGETS ${LGT_PROJ_STANDIN_TARGETS} LIBRARY DESTINATION ${standin_dir})
  get_property(users GLOBAL PROPERTY LGT_PROJ_STANDIN_USERS)
  foreach(user ${users})
    string(REPLACE "=" ";" user "${user}")
    list(GET user 0 target)
    list(GET user 1 folder)
    if(IS_ABSOLUTE "${${folder}}")
      continue()
    endif()
    file(RELATIVE_PATH rel "/${${folder}}" "/${standin_dir}")
    get_target_property(rpath ${target} INSTALL_RPATH)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel};${rpath}")
  endforeach()
endif()
install(TARGETS ${LGT_TOOL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(LGT_INSTALL_SHAREDIR ${CMAKE_INSTALL_DATADIR}/lgtmap)
if(LGT_DEMO_OUTLINES)
  install(FILES ${LGT_DEMO_OUTLINES} DESTINATION ${LGT_INSTALL_SHAREDIR} RENAME outlines.txt)
endif()
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/web/ DESTINATION ${LGT_INSTALL_SHAREDIR}/web
        PATTERN test EXCLUDE
        PATTERN node_modules EXCLUDE
        PATTERN package.json EXCLUDE
        PATTERN package-lock.json EXCLUDE)
# The web map page (map.html) loads Leaflet, the one npm package the pages
# run, from node_modules: its built files and licence, as npm installed
# them (npm ci in web/).
set(LGT_LEAFLET ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/leaflet)
install(DIRECTORY ${LGT_LEAFLET}/dist/ DESTINATION ${LGT_INSTALL_SHAREDIR}/web/node_modules/leaflet/dist OPTIONAL)
install(FILES ${LGT_LEAFLET}/LICENSE DESTINATION ${LGT_INSTALL_SHAREDIR}/web/node_modules/leaflet OPTIONAL)
install(CODE "
  if(NOT EXISTS [[${LGT_LEAFLET}/dist/leaflet-src.esm.js]])
    message(WARNING \"web/node_modules/leaflet is missing (npm ci in web/): map.html is installed without Leaflet\")
  endif()
")

# The files in deploy/ name Debian's CGI folder /usr/lib/cgi-bin and the
# places of a default install (prefix /usr/local): /usr/local/bin and
# /usr/local/share/lgtmap.
# Installed, they name the places of this install instead, whatever prefix
# `cmake --install --prefix` gives.
set(LGT_DEPLOY_STAGE ${CMAKE_CURRENT_BINARY_DIR}/deploy-staged)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(cgidir [[${LGT_INSTALL_CGIDIR}]])
  if(NOT IS_ABSOLUTE \"\${cgidir}\")
    set(cgidir \"\${prefix}/\${cgidir}\")
  endif()
  set(bindir [[${CMAKE_INSTALL_BINDIR}]])
  if(NOT IS_ABSOLUTE \"\${bindir}\")
    set(bindir \"\${prefix}/\${bindir}\")
  endif()
  set(sharedir [[${LGT_INSTALL_SHAREDIR}]])
  if(NOT IS_ABSOLUTE \"\${sharedir}\")
    set(sharedir \"\${prefix}/\${sharedir}\")
  endif()
  set(src [[${CMAKE_CURRENT_SOURCE_DIR}/deploy]])
  set(stage [[${LGT_DEPLOY_STAGE}]])
  file(REMOVE_RECURSE \"\${stage}\")
  file(GLOB_RECURSE files RELATIVE \"\${src}\" \"\${src}/*\")
  foreach(f \${files})
    file(READ \"\${src}/\${f}\" text)
    string(REPLACE /usr/local/share/lgtmap \"\${sharedir}\" text \"\${text}\")
    string(REPLACE /usr/local/bin \"\${bindir}\" text \"\${text}\")
    string(REPLACE /usr/lib/cgi-bin \"\${cgidir}\" text \"\${text}\")
    file(WRITE \"\${stage}/\${f}\" \"\${text}\")
  endforeach()
")
install(DIRECTORY ${LGT_DEPLOY_STAGE}/ DESTINATION ${LGT_INSTALL_SHAREDIR}/deploy)
