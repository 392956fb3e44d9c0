# Compiling Faust sources into modules the loader can open, with the same command users run
# (platform/faust/faust2vexmor), so both agree on flags and architecture.
set(VEXMOR_TEST_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
file(MAKE_DIRECTORY ${VEXMOR_TEST_MODULE_DIR})
add_custom_target(vexmor_modules ALL)

find_program(VEXMOR_FAUST faust REQUIRED)
find_program(VEXMOR_BASH bash REQUIRED)
set(VEXMOR_FAUST2VEXMOR ${CMAKE_SOURCE_DIR}/platform/faust/faust2vexmor)
set(VEXMOR_FAUST_ARCH
  ${CMAKE_SOURCE_DIR}/platform/faust/vexmor_arch.cpp
  ${CMAKE_SOURCE_DIR}/platform/faust/vexmor_module.h)

# vexmor_faust_module(<name> <source.dsp> <output dir> [SINGLE])
# Builds <output dir>/<name>.so (single precision with SINGLE or VEXMOR_SINGLE_PRECISION) and
# puts a copy of the source beside it as <name>.dsp; part of the target vexmor_modules.
function(vexmor_faust_module name source outdir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "SINGLE" "" "")
  get_filename_component(source ${source} ABSOLUTE)
  set(out ${outdir}/${name}.so)
  set(precision)
  if(arg_SINGLE OR VEXMOR_SINGLE_PRECISION)
    set(precision -single)
  endif()
  add_custom_command(
    OUTPUT ${out} ${outdir}/${name}.dsp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${CMAKE_COMMAND} -E env FAUST=${VEXMOR_FAUST} CXX=${CMAKE_CXX_COMPILER}
            ${VEXMOR_BASH} ${VEXMOR_FAUST2VEXMOR} ${precision} -o ${out} ${source}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${outdir}/${name}.dsp
    DEPENDS ${source} ${VEXMOR_FAUST2VEXMOR} ${VEXMOR_FAUST_ARCH}
    COMMENT "Compiling Faust module ${name}"
    VERBATIM)
  string(MD5 hash "${out}")
  string(SUBSTRING ${hash} 0 8 hash)
  add_custom_target(vexmor_module_${name}_${hash} DEPENDS ${out})
  add_dependencies(vexmor_modules vexmor_module_${name}_${hash})
endfunction()
