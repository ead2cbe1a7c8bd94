fx_add_effect(NAME mono SOURCES mono.cpp tone_rows.cpp)
