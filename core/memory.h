// Allocation with tags. The tags name what a block holds; this build records
// nothing for them.
#pragma once
#include <cstddef>
#include <cstdint>

class CMemoryManager {
 public:
  // Null when the allocation fails.
  void* Alloc(size_t size, const char* tag);
  void Free(void* block);
  // Registers a long-lived object made with new; returns it.
  template <class T>
  T* TrackAlloc(T* object, size_t /*size*/, const char* /*tag*/) { return object; }
  void UntrackAlloc(const void* /*object*/) {}

  uint32_t m_dwUnused;
};

extern CMemoryManager g_MemoryManager;
