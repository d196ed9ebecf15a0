# How the programs carry their C++ libraries.
#
# Each shared library a program loads costs it start-up time (loading and
# binding the shared C++ runtime was the largest part of an `orvel-cli
# version`, which coding agents run in loops) and resident pages of its own
# (symbol tables read while binding, relocated data, code pages mapped in
# runs around the few functions used): libstdc++ alone was about 1.6 MiB of
# kelvar-server's resident memory. With LT_STATIC_CXX (the default, except in
# sanitizer builds) RE2, yaml-cpp and utf8proc are linked from their static
# archives and the programs take libstdc++ and libgcc statically too,
# keeping only the functions they call (unused sections are dropped at link
# time). No library the programs load may use the shared libstdc++, or two
# C++ runtimes would meet in one process: libcurl and everything it brings
# are C, and fmt is used from its headers.
#
# The targets below stand for the three libraries either way:
#   ext::re2  ext::yaml_cpp  ext::utf8proc
if(LT_SANITIZE)
  set(lt_static_cxx_default OFF)
else()
  set(lt_static_cxx_default ON)
endif()
option(LT_STATIC_CXX "Link the programs' C++ libraries and libstdc++ statically" ${lt_static_cxx_default})

add_library(ext_re2 INTERFACE)
add_library(ext_yaml_cpp INTERFACE)
add_library(ext_utf8proc INTERFACE)
add_library(ext::re2 ALIAS ext_re2)
add_library(ext::yaml_cpp ALIAS ext_yaml_cpp)
add_library(ext::utf8proc ALIAS ext_utf8proc)

if(NOT LT_STATIC_CXX)
  target_link_libraries(ext_re2 INTERFACE PkgConfig::RE2)
  target_link_libraries(ext_yaml_cpp INTERFACE yaml-cpp)
  target_link_libraries(ext_utf8proc INTERFACE PkgConfig::UTF8PROC)
  return()
endif()

# lt_static_archive(TARGET LIBRARY HEADER_TARGET): TARGET links the static
# archive of LIBRARY and takes its include paths from HEADER_TARGET.
function(lt_static_archive target library headers)
  find_library(LT_${library}_ARCHIVE NAMES lib${library}.a REQUIRED NO_CACHE)
  target_link_libraries(${target} INTERFACE ${LT_${library}_ARCHIVE} Threads::Threads)
  target_include_directories(${target} SYSTEM INTERFACE
                             $<TARGET_PROPERTY:${headers},INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()
lt_static_archive(ext_re2 re2 PkgConfig::RE2)
lt_static_archive(ext_yaml_cpp yaml-cpp yaml-cpp)
lt_static_archive(ext_utf8proc utf8proc PkgConfig::UTF8PROC)

add_compile_options(-ffunction-sections -fdata-sections)
set(LT_PROGRAM_LINK_OPTIONS -static-libstdc++ -static-libgcc LINKER:--gc-sections)
