# Brightness & Contrast, built with the tone table engine.
fx_add_effect(NAME bright SOURCES bright.cpp tone_table.cpp tone_dialog.cpp tone_rows.cpp)
