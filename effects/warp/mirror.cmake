fx_add_effect(NAME mirror SOURCES mirror.cpp)
