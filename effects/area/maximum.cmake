fx_add_effect(NAME maximum SOURCES maximum.cpp area_common.cpp cell_size_dialog.cpp)
