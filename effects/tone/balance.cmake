# Color Balance, built with the tone table engine.
fx_add_effect(NAME balance SOURCES balance.cpp tone_table.cpp tone_dialog.cpp tone_rows.cpp)
