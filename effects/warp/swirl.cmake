fx_add_effect(NAME swirl SOURCES swirl.cpp warp_common.cpp)
