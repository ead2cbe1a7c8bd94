fx_add_effect(NAME impasto SOURCES impasto.cpp area_common.cpp)
