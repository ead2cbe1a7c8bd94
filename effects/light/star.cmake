fx_add_effect(NAME star SOURCES star.cpp light_common.cpp)
