// Keeps the headers beside this one to the image module's own sources
// (platform/image.cpp and the codec files here), which define
// OM_IMAGE_MODULE_SOURCE before their first include; every other source
// reaches images through platform/image.hpp alone. Depends on nothing.
#ifndef OM_IMAGE_MODULE_SOURCE
#error "platform/image/ holds the image module's own headers: include platform/image.hpp"
#endif
