fx_add_effect(NAME light SOURCES light.cpp light_common.cpp)
