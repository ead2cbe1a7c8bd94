fx_add_effect(NAME zoom SOURCES zoom.cpp warp_common.cpp)
