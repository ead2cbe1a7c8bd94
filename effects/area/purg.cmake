fx_add_effect(NAME purg SOURCES purg.cpp area_common.cpp)
