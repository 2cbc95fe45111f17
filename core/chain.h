// The frame-callback chain: the two lists (update, draw) through which every
// component takes part in a frame. A component starts by adding its node (the
// on-added callback is its loader) and stops by removing it (the on-removed
// callback is its unloader). Main thread only.
#pragma once
#include <cstdint>

// What a per-frame callback tells the runner.
enum ChainResult : int32_t {
  CHAIN_REMOVE = 0,        // remove this node, go on with the one that followed it
  CHAIN_CONTINUE = 1,      // go on with the next node
  CHAIN_REPEAT = 2,        // call this node again at once
  CHAIN_END_PASS = 3,      // end the pass
  CHAIN_QUIT = 4,          // end the pass; from the update list the program quits
  CHAIN_RESTART = 5,       // end the pass; from the update list the program restarts
  CHAIN_RESTART_PASS = 6,  // update list: run it again from its head (draw list: as 1)
};

typedef int32_t (*ChainCallback)(void* argument);

struct FrameChainNode {
  FrameChainNode();
  // Runs onRemoved when still set (a heap node being freed), then unlinks.
  ~FrameChainNode();

  // Sets onFrame and clears the two other callbacks; a static node's owner
  // calls it (and sets onAdded / onRemoved) before every add, because a
  // removal clears onFrame and onRemoved.
  FrameChainNode* SetCallback(ChainCallback frame);

  int16_t priority;
  uint16_t flags;  // FRAME_CHAIN_HEAP_NODE
  ChainCallback onFrame;
  ChainCallback onAdded;
  ChainCallback onRemoved;
  FrameChainNode* prev;  // null when unlinked (and for a list head)
  FrameChainNode* next;
  FrameChainNode* subject;  // the node itself, except in ReleaseChain's snapshot
  void* argument;
};

enum : uint16_t { FRAME_CHAIN_HEAP_NODE = 1 };

class CFrameChain {
 public:
  CFrameChain();
  ~CFrameChain();

  // A node on the heap, freed by the chain when it is removed.
  static FrameChainNode* CreateHeapNode(ChainCallback frame);

  // Insert after every node of lower or equal priority, then run onAdded;
  // returns its result (0 when none). A failed node stays linked. A node
  // that is already linked (in either list) is refused with -1: nothing is
  // moved, unloaded or loaded.
  int AddToUpdateChain(FrameChainNode* node, int priority);
  int AddToDrawChain(FrameChainNode* node, int priority);

  // Unlinks the node and runs its unloader once. A null node, a head or a
  // node in neither list is ignored. Safe inside a pass, also for the node
  // whose per-frame callback is running: the pass goes on with the node that
  // followed it.
  void RemoveNode(FrameChainNode* node);

  // One pass: the number of callbacks that finished the pass normally, or
  // 1 (ended), 0 (quit), -1 (restart).
  int RunUpdateChain();
  int RunDrawChain();

  void ReleaseChain(FrameChainNode* head);
  // Update list first (the supervisor's unloader first), then the draw list.
  void ReleaseAll();

  bool Contains(const FrameChainNode* node) const;

  FrameChainNode m_UpdateHead;
  FrameChainNode m_DrawHead;

 private:
  int Insert(FrameChainNode* head, FrameChainNode* node, int priority);
  int RunPass(FrameChainNode* head, bool isUpdate);
  static bool InList(const FrameChainNode* head, const FrameChainNode* node);

  // The pass's place while a node's callback runs. Once the running node has
  // been removed (and a heap node freed) the pass never touches it again: it
  // goes on with m_pResume, the node that followed it, which every later
  // removal of that node moves on to the node after it.
  FrameChainNode* m_pRunning = nullptr;
  FrameChainNode* m_pResume = nullptr;
  bool m_bRunningRemoved = false;
};

// Constructed before every other static object of the program (see chain.cpp).
extern CFrameChain g_FrameChain;
