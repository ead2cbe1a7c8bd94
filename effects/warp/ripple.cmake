fx_add_effect(NAME ripple SOURCES ripple.cpp)
