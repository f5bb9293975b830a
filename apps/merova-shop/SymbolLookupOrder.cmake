# The dynamic linker resolves each symbol by asking the loaded libraries one
# by one, in load order, and the executable's own needed list is that order's
# head. A few of WebKit's dependencies bind tens of thousands of symbols to
# themselves: the compiled-in flite voice some 31,000 (its data tables),
# libepoxy 3,500, SQLite and libyuv over a thousand each. Loaded deep in
# WebKit's tree, each of those lookups passes some 150 libraries first, which
# is a fifth of the time to main. Needed first, their lookups end at once.
#
# Only libraries WebKit loads anyway are listed, so nothing more is loaded.
# Moving a library ahead changes a binding only when another library defines
# one of its symbols too; tests/link checks that none does.
set(MEROVA_LOOKUP_FIRST libflite_cmu_time_awb.so.1 libepoxy.so.0 libsqlite3.so.0 libyuv.so.0)

# Puts those of MEROVA_LOOKUP_FIRST that WebKit's library loads at the head of
# TARGET's needed list, and records them in its MEROVA_LOOKUP_FIRST property.
function(merova_look_up_first target)
  # The sanitizers' runtime must be the first library loaded.
  if(MEROVA_SANITIZE OR MEROVA_FUZZ)
    return()
  endif()
  set(webkit "")
  foreach(library IN LISTS WEBKIT_LINK_LIBRARIES)
    if(library MATCHES "libwebkitgtk")
      set(webkit ${library})
    endif()
  endforeach()
  if(NOT webkit)
    return()
  endif()
  execute_process(COMMAND ldd ${webkit} OUTPUT_VARIABLE loaded RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    return()
  endif()
  set(paths "")
  set(sonames "")
  foreach(soname IN LISTS MEROVA_LOOKUP_FIRST)
    string(REPLACE "." "\\." pattern "${soname}")
    if(loaded MATCHES "[\t ]${pattern} => ([^ \n]+)")
      list(APPEND paths ${CMAKE_MATCH_1})
      list(APPEND sonames ${soname})
    endif()
  endforeach()
  if(paths)
    # Before any other library, and kept although the program names none of their symbols.
    target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed ${paths} -Wl,--pop-state)
  endif()
  set_property(TARGET ${target} PROPERTY MEROVA_LOOKUP_FIRST "${sonames}")
endfunction()
