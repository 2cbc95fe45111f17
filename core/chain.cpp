#include "core/chain.h"

#include <cstddef>

// The log's header line and the chain must exist before any other static
// object's constructor can reach them, whatever order the linker puts the
// objects in: both are constructed in the first initialisation group.
CFrameChain g_FrameChain __attribute__((init_priority(102)));

FrameChainNode::FrameChainNode()
    : priority(0),
      flags(0),
      onFrame(nullptr),
      onAdded(nullptr),
      onRemoved(nullptr),
      prev(nullptr),
      next(nullptr),
      subject(this),
      argument(nullptr) {}

FrameChainNode::~FrameChainNode() {
  if (onRemoved != nullptr) {
    ChainCallback removed = onRemoved;
    onRemoved = nullptr;
    removed(argument);
  }
  prev = nullptr;
  next = nullptr;
  onFrame = nullptr;
  onAdded = nullptr;
}

FrameChainNode* FrameChainNode::SetCallback(ChainCallback frame) {
  onFrame = frame;
  onAdded = nullptr;
  onRemoved = nullptr;
  return this;
}

CFrameChain::CFrameChain() {}

CFrameChain::~CFrameChain() {
  // Draw head first, then the update head, as members of the chain are
  // destroyed; no node is linked any more by then.
  m_DrawHead.next = nullptr;
  m_UpdateHead.next = nullptr;
}

FrameChainNode* CFrameChain::CreateHeapNode(ChainCallback frame) {
  FrameChainNode* node = new FrameChainNode();
  node->onFrame = frame;
  node->flags |= FRAME_CHAIN_HEAP_NODE;
  return node;
}

bool CFrameChain::InList(const FrameChainNode* head, const FrameChainNode* node) {
  for (const FrameChainNode* n = head->next; n != nullptr; n = n->next) {
    if (n == node) return true;
  }
  return false;
}

bool CFrameChain::Contains(const FrameChainNode* node) const {
  return node != nullptr && (InList(&m_UpdateHead, node) || InList(&m_DrawHead, node));
}

int CFrameChain::Insert(FrameChainNode* head, FrameChainNode* node, int priority) {
  // A node already in a list is refused as it stands: linking it twice would
  // corrupt both lists, and taking it out first would run its unloader (and
  // free a heap node) under the caller's feet.
  if (node == nullptr || node == &m_UpdateHead || node == &m_DrawHead || Contains(node)) return -1;
  node->priority = static_cast<int16_t>(priority);
  FrameChainNode* at = head;
  while (at->next != nullptr && at->next->priority <= node->priority) at = at->next;
  node->prev = at;
  node->next = at->next;
  if (at->next != nullptr) at->next->prev = node;
  at->next = node;
  return 0;
}

int CFrameChain::AddToUpdateChain(FrameChainNode* node, int priority) {
  if (Insert(&m_UpdateHead, node, priority) != 0) return -1;
  if (node->onAdded == nullptr) return 0;
  int result = node->onAdded(node->argument);
  node->onAdded = nullptr;
  return result;
}

int CFrameChain::AddToDrawChain(FrameChainNode* node, int priority) {
  if (Insert(&m_DrawHead, node, priority) != 0) return -1;
  if (node->onAdded == nullptr) return 0;
  return node->onAdded(node->argument);
}

void CFrameChain::RemoveNode(FrameChainNode* node) {
  if (node == nullptr) return;
  if (!InList(&m_UpdateHead, node) && !InList(&m_DrawHead, node)) return;
  if (node->prev == nullptr) return;
  // A pass whose running node leaves goes on with the node that followed it;
  // when that one leaves too, with the one after it.
  if (node == m_pRunning && !m_bRunningRemoved) {
    m_bRunningRemoved = true;
    m_pResume = node->next;
  } else if (m_bRunningRemoved && node == m_pResume) {
    m_pResume = node->next;
  }
  node->onFrame = nullptr;
  node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  node->prev = nullptr;
  node->next = nullptr;
  if (node->flags & FRAME_CHAIN_HEAP_NODE) {
    delete node;  // the destructor runs the unloader
    return;
  }
  if (node->onRemoved != nullptr) {
    // Cleared before the call so that it runs once even if the unloader
    // removes this node again.
    ChainCallback removed = node->onRemoved;
    node->onRemoved = nullptr;
    removed(node->argument);
  }
}

int CFrameChain::RunPass(FrameChainNode* head, bool isUpdate) {
  // A pass run from inside a callback leaves the outer pass's place as it was.
  struct SavedPlace {
    CFrameChain* chain;
    FrameChainNode* running;
    FrameChainNode* resume;
    bool removed;
    ~SavedPlace() {
      chain->m_pRunning = running;
      chain->m_pResume = resume;
      chain->m_bRunningRemoved = removed;
    }
  } saved{this, m_pRunning, m_pResume, m_bRunningRemoved};

restart:
  int count = 0;
  FrameChainNode* current = head->next;
  while (current != nullptr) {
    if (current->onFrame == nullptr) {
      current = current->next;
      continue;
    }
    m_pRunning = current;
    m_pResume = nullptr;
    m_bRunningRemoved = false;
    int32_t result = current->onFrame(current->argument);
    // A node that removed itself is not called again (a heap node is gone).
    while (result == CHAIN_REPEAT && !m_bRunningRemoved && current->onFrame != nullptr) {
      result = current->onFrame(current->argument);
    }
    if (result == CHAIN_REMOVE && !m_bRunningRemoved) RemoveNode(current);
    // Read only now: the callback and the unloader may have removed or added
    // nodes, this one included.
    FrameChainNode* next = m_bRunningRemoved ? m_pResume : current->next;
    m_pRunning = nullptr;
    m_pResume = nullptr;
    m_bRunningRemoved = false;
    switch (result) {
      case CHAIN_END_PASS:
        return 1;
      case CHAIN_QUIT:
        return 0;
      case CHAIN_RESTART:
        return -1;
      case CHAIN_RESTART_PASS:
        if (isUpdate) goto restart;
        ++count;
        current = next;
        break;
      default:
        // 0, 1, 2 (also a repeat that ended because the node left) and any
        // value not in the table.
        ++count;
        current = next;
        break;
    }
  }
  return count;
}

int CFrameChain::RunUpdateChain() { return RunPass(&m_UpdateHead, true); }

int CFrameChain::RunDrawChain() { return RunPass(&m_DrawHead, false); }

void CFrameChain::ReleaseChain(FrameChainNode* head) {
  // A snapshot of the list as it stands, so that unloaders that remove other
  // nodes do not disturb the walk; nodes already gone are skipped by
  // RemoveNode.
  int n = 0;
  for (FrameChainNode* p = head; p != nullptr; p = p->next) ++n;
  FrameChainNode* snapshot = new FrameChainNode[n];
  int i = 0;
  for (FrameChainNode* p = head; p != nullptr; p = p->next, ++i) snapshot[i].subject = p;
  for (i = 0; i < n; ++i) {
    FrameChainNode* subject = snapshot[i].subject;
    if (subject == head) continue;
    RemoveNode(subject);
  }
  delete[] snapshot;
}

void CFrameChain::ReleaseAll() {
  ReleaseChain(&m_UpdateHead);
  ReleaseChain(&m_DrawHead);
}
