# The layers hold because the build says so. For every way the library is
# seen (a program linking vorx, each layer's sources, the tests of each
# folder, every program and benchmark target), one test asks the compiler
# which headers of the library it finds there: the public ones and those of
# the view's layers, and no other private header. The headers found must
# also compile in that view, so a header that includes one from above its
# layer fails here even before a source includes it.

file(GLOB VORX_PUBLIC_HEADERS RELATIVE ${CMAKE_SOURCE_DIR}/include CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/*.h)
set(VORX_PRIVATE_HEADERS "")
foreach(layer IN LISTS VORX_LAYERS)
  set(dir ${CMAKE_SOURCE_DIR}/src/${layer}/include)
  file(GLOB headers RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.h)
  set(VORX_HEADERS_OF_${layer} ${headers})
  list(APPEND VORX_PRIVATE_HEADERS ${headers})
endforeach()
set(names ${VORX_PUBLIC_HEADERS} ${VORX_PRIVATE_HEADERS})
list(LENGTH names count)
list(REMOVE_DUPLICATES names)
list(LENGTH names distinct)
if(NOT count EQUAL distinct)
  message(FATAL_ERROR "two headers of the library share a name: an include could not tell them apart")
endif()

# A layer's view: the layer and every layer it builds on.
function(vorx_layer_view out layer)
  get_property(below GLOBAL PROPERTY VORX_LAYER_${layer}_BELOW)
  set(${out} ${layer} ${below} PARENT_SCOPE)
endfunction()

# vorx_layering_check(<view name> <include directories> [<layer>...]): the
# directories (a generator expression) must give the public headers and
# those of the layers named, and no other private header.
function(vorx_layering_check view includes)
  set(reachable ${VORX_PUBLIC_HEADERS})
  set(unreachable ${VORX_PRIVATE_HEADERS})
  foreach(layer IN LISTS ARGN)
    list(APPEND reachable ${VORX_HEADERS_OF_${layer}})
    list(REMOVE_ITEM unreachable ${VORX_HEADERS_OF_${layer}})
  endforeach()
  list(JOIN reachable "|" reachable)
  list(JOIN unreachable "|" unreachable)
  add_test(NAME Layering.${view}
           COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DVIEW=${view}
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/layering/${view} "-DINCLUDES=$<JOIN:${includes},|>"
                   "-DREACHABLE=${reachable}" "-DUNREACHABLE=${unreachable}"
                   -P ${CMAKE_CURRENT_LIST_DIR}/checkHeaders.cmake)
endfunction()

vorx_layering_check(program "$<TARGET_PROPERTY:vorx,INTERFACE_INCLUDE_DIRECTORIES>")

foreach(layer IN LISTS VORX_LAYERS)
  vorx_layer_view(view ${layer})
  vorx_layering_check(layer.${layer} "$<TARGET_PROPERTY:vorx_${layer},INCLUDE_DIRECTORIES>" ${view})
endforeach()

foreach(folder IN LISTS VORX_TEST_FOLDERS)
  set(view "")
  if(folder IN_LIST VORX_LAYERS)
    vorx_layer_view(view ${folder})
  elseif(folder IN_LIST VORX_ABOVE_LIBRARY_FOLDERS)
    vorx_layer_view(view ${VORX_TOP_LAYER})
  endif()
  vorx_layering_check(tests.${folder} "$<TARGET_PROPERTY:${VORX_TEST_OF_${folder}},INCLUDE_DIRECTORIES>" ${view})
endforeach()

# Every target of the programs' and benchmarks' folders.
function(vorx_program_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vorx_program_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

get_property(topFolders DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
foreach(folder IN LISTS topFolders)
  if(folder STREQUAL "${CMAKE_SOURCE_DIR}/src" OR folder STREQUAL "${CMAKE_SOURCE_DIR}/tests")
    continue()
  endif()
  vorx_program_targets(${folder} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue() # nothing of its own is compiled
    endif()
    set(view "")
    string(REGEX REPLACE "_.*$" "" layer ${target})
    get_target_property(aboveLibrary ${target} VORX_ABOVE_LIBRARY)
    if(folder STREQUAL "${CMAKE_SOURCE_DIR}/bench" AND layer IN_LIST VORX_LAYERS)
      vorx_layer_view(view ${layer})
    elseif(aboveLibrary)
      # A build-time tool over the test support sees what the support sees.
      vorx_layer_view(view ${VORX_TOP_LAYER})
    endif()
    vorx_layering_check(program.${target} "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>" ${view})
  endforeach()
endforeach()
