# The help patch of every class, staged as extra/faust/faust.pd, and what it needs beside it:
# its example modules in dsp/ (compiled from help/dsp/*.dsp, with their sources beside them)
# and the example MIDI file as midi/demo.mid. Included once, from help/CMakeLists.txt or
# examples/CMakeLists.txt, whichever comes first.
get_property(vexmor_help_done GLOBAL PROPERTY VEXMOR_HELP_STAGED)
if(vexmor_help_done)
  return()
endif()
set_property(GLOBAL PROPERTY VEXMOR_HELP_STAGED TRUE)

# The help patch, also under the name Pd's help browser tries first (faust-help.pd).
configure_file(${CMAKE_CURRENT_LIST_DIR}/faust.pd ${VEXMOR_EXTRA_DIR}/faust.pd COPYONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/faust.pd ${VEXMOR_EXTRA_DIR}/faust-help.pd COPYONLY)

file(GLOB vexmor_help_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dsp/*.dsp)
foreach(src ${vexmor_help_sources})
  get_filename_component(name ${src} NAME_WE)
  vexmor_faust_module(${name} ${src} ${VEXMOR_EXTRA_DIR}/dsp)
endforeach()

# The MIDI file is written by the examples' generator (target vexmor_demo_mid).
add_custom_target(vexmor_help_midi ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VEXMOR_EXTRA_DIR}/midi
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/examples/demo.mid
          ${VEXMOR_EXTRA_DIR}/midi/demo.mid
  COMMENT "Staging midi/demo.mid for the help patch"
  VERBATIM)
add_dependencies(vexmor_help_midi vexmor_demo_mid)
