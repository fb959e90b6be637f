// The one source of the target that holds the precompiled header (cmake/Pinwheel.cmake).
