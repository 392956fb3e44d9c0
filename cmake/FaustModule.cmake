# Compiling Faust sources into modules the loader can open.
# (The architecture file and the real rule come with platform/faust.)
set(VEXMOR_TEST_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
file(MAKE_DIRECTORY ${VEXMOR_TEST_MODULE_DIR})
add_custom_target(vexmor_modules ALL)

# vexmor_faust_module(<name> <source.dsp> <output dir> [SINGLE])
function(vexmor_faust_module name source outdir)
endfunction()
