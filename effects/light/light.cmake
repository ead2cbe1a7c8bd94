fx_add_effect(NAME light SOURCES light.cpp)
