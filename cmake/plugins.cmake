# fx_add_plugin(NAME <library> SOURCES <effect sources...> [RESOURCES <folder>])
#
# Builds one plug-in module: <library>.so in the plug-in folder, with the shell linked in,
# only the entry points exported, and its resources compiled into <library>.res beside it.
function(fx_add_plugin)
  cmake_parse_arguments(P "" "NAME;RESOURCES" "SOURCES" ${ARGN})
  if(NOT P_RESOURCES)
    set(P_RESOURCES ${PROJECT_SOURCE_DIR}/resources/${P_NAME})
  endif()
  add_library(${P_NAME} MODULE ${P_SOURCES})
  set_target_properties(${P_NAME} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${FX_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${P_NAME} PRIVATE fxshell)
  target_link_options(${P_NAME} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/resources/common/plugin.exports
    -Wl,--no-undefined)
  set(res ${FX_PLUGIN_DIR}/${P_NAME}.res)
  file(GLOB_RECURSE res_inputs CONFIGURE_DEPENDS ${P_RESOURCES}/* ${PROJECT_SOURCE_DIR}/resources/common/*)
  add_custom_command(OUTPUT ${res}
    COMMAND rescomp ${P_RESOURCES}/${P_NAME}.rc ${res}
    DEPENDS rescomp ${res_inputs}
    COMMENT "Compiling the resources of ${P_NAME}")
  add_custom_target(${P_NAME}_res DEPENDS ${res})
  add_dependencies(${P_NAME} ${P_NAME}_res)
  set_property(GLOBAL APPEND PROPERTY FX_PLUGINS ${P_NAME})
endfunction()
