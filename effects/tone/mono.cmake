fx_add_effect(NAME mono SOURCES mono.cpp)
