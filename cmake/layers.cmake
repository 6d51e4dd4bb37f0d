# The layers' fences. Each layer's folder reaches the compiler only through a folder of its own
# in the build tree (layers/<layer>/<layer>, a link to src/<layer>), carried by the interface
# target mudlex_<layer>_headers; so a target can include "<layer>/..." only for the layers it
# links, as the design's arrows allow, and a wrong include fails to build.
# MUDLEX_LAYERS_SOURCE is the folder of the layers' folders (src/ of the main project).
function(mudlex_layer_headers layer)
  if(NOT MUDLEX_LAYERS_SOURCE)
    set(MUDLEX_LAYERS_SOURCE ${CMAKE_SOURCE_DIR}/src)
  endif()
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${MUDLEX_LAYERS_SOURCE}/${layer} ${root}/${layer} SYMBOLIC)
  add_library(mudlex_${layer}_headers INTERFACE)
  target_include_directories(mudlex_${layer}_headers INTERFACE ${root})
endfunction()
