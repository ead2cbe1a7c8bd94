fx_add_effect(NAME stagger SOURCES stagger.cpp)
