fx_add_effect(NAME vignette SOURCES vignette.cpp light_common.cpp)
