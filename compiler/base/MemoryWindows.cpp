// The Windows side of Memory.h: large pages there need a privilege that
// users do not have, so the tables take ordinary ones.
#include "Memory.h"

void AdviseHugePages(const void*, std::size_t) {}

void KeepFreedMemory() {}
