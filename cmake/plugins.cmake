# Every symbol a module needs must resolve at link time, except the sanitizer runtimes' (clang
# links them into the executable, not into shared objects). Plug-ins and the test modules built
# like them link with ${FX_MODULE_NO_UNDEFINED}.
if(FX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(FX_MODULE_NO_UNDEFINED "")
else()
  set(FX_MODULE_NO_UNDEFINED -Wl,--no-undefined)
endif()

# fx_add_plugin(NAME <library> SOURCES <effect sources...>
#               [RESOURCES <folder>] [RC <script>] [OUTPUT_DIR <folder>] [DEFINITIONS <defs...>])
#
# Builds one plug-in module: <library>.so with the shell linked in, only the entry points
# exported, and its resources compiled into <library>.res beside it.
#
#   RESOURCES    the folder of its resources (default: resources/<library>)
#   RC           its resource script (default: <RESOURCES>/<library>.rc); several modules
#                built from one source may share one script
#   OUTPUT_DIR   where the module and its resources go (default: the plug-in folder). Modules
#                built elsewhere (test modules in ${FX_PLUGIN_DIR}/test) are not installed
#                plug-ins and are not listed in the FX_PLUGINS property.
#   DEFINITIONS  compile definitions of the module's own sources
function(fx_add_plugin)
  cmake_parse_arguments(P "" "NAME;RESOURCES;RC;OUTPUT_DIR" "SOURCES;DEFINITIONS" ${ARGN})
  if(NOT P_RESOURCES)
    set(P_RESOURCES ${PROJECT_SOURCE_DIR}/resources/${P_NAME})
  endif()
  if(NOT P_RC)
    set(P_RC ${P_RESOURCES}/${P_NAME}.rc)
  endif()
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${FX_PLUGIN_DIR})
  endif()
  set(exports ${PROJECT_SOURCE_DIR}/resources/common/plugin.exports)

  add_library(${P_NAME} MODULE ${P_SOURCES})
  set_target_properties(${P_NAME} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${exports})
  if(P_DEFINITIONS)
    target_compile_definitions(${P_NAME} PRIVATE ${P_DEFINITIONS})
  endif()
  target_link_libraries(${P_NAME} PRIVATE fxshell)
  target_link_options(${P_NAME} PRIVATE -Wl,--version-script=${exports} ${FX_MODULE_NO_UNDEFINED})

  set(res ${P_OUTPUT_DIR}/${P_NAME}.res)
  file(GLOB_RECURSE res_inputs CONFIGURE_DEPENDS ${P_RESOURCES}/* ${PROJECT_SOURCE_DIR}/resources/common/*)
  add_custom_command(OUTPUT ${res}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${P_OUTPUT_DIR}
    COMMAND rescomp ${P_RC} ${res}
    DEPENDS rescomp ${P_RC} ${res_inputs}
    COMMENT "Compiling the resources of ${P_NAME}")
  add_custom_target(${P_NAME}_res DEPENDS ${res})
  add_dependencies(${P_NAME} ${P_NAME}_res)
  if(P_OUTPUT_DIR STREQUAL FX_PLUGIN_DIR)
    set_property(GLOBAL APPEND PROPERTY FX_PLUGINS ${P_NAME})
  endif()
endfunction()

# fx_add_effect(NAME <library> SOURCES <sources...>)
#
# One effect of the pack: its plug-in module, and its sources remembered for the benchmark and
# fuzz targets, which every effect gets (bench/, fuzz/). Sources are relative to the folder of
# the CMake file that names them (a family's CMakeLists.txt or an effect's <library>.cmake).
function(fx_add_effect)
  cmake_parse_arguments(E "" "NAME" "SOURCES" ${ARGN})
  set(sources)
  foreach(src ${E_SOURCES})
    list(APPEND sources ${CMAKE_CURRENT_LIST_DIR}/${src})
  endforeach()
  fx_add_plugin(NAME ${E_NAME} SOURCES ${sources})
  set_property(GLOBAL APPEND PROPERTY FX_EFFECTS ${E_NAME})
  set_property(GLOBAL PROPERTY FX_EFFECT_SOURCES_${E_NAME} ${sources})
endfunction()
