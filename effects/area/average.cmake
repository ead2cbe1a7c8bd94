fx_add_effect(NAME average SOURCES average.cpp area_common.cpp cell_size_dialog.cpp)
