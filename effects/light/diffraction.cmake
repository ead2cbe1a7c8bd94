fx_add_effect(NAME diffraction SOURCES diffraction.cpp light_common.cpp)
