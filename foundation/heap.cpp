#include <cstdlib>

#include <velmora/values.h>

void* KWMalloc(unsigned size) { return std::malloc(size); }

void* KWRealloc(void* block, unsigned size) { return std::realloc(block, size); }

void KWFree(void* block) { std::free(block); }
