fx_add_effect(NAME median SOURCES median.cpp area_common.cpp cell_size_dialog.cpp)
