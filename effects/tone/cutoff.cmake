# Threshold, built with the tone table engine.
fx_add_effect(NAME cutoff SOURCES cutoff.cpp tone_table.cpp tone_dialog.cpp tone_rows.cpp)
