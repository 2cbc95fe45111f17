/*
 * Allocations go straight to malloc and free; tags are ignored.
 */
#include "core/memory.h"

#include <cstdlib>

CMemoryManager g_MemoryManager;

void* CMemoryManager::Alloc(size_t size, const char* /*tag*/) { return std::malloc(size); }

void CMemoryManager::Free(void* block) { std::free(block); }
