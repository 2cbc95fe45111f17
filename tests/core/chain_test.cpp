/*
 * Tests CFrameChain, which keeps an update list and a draw list of FrameChainNode ordered by
 * ascending priority and runs each node's frame callback in a pass. A Probe wraps a static node
 * whose callbacks append to one shared log: its name when it runs and "-name" when it is unloaded.
 * Each test therefore checks the chain by comparing the log with the expected order of runs and
 * unloads. The tests cover a pass's return value per callback result code, removals from inside
 * callbacks and unloaders, loader failures, refused double adds, ReleaseAll order, and heap nodes
 * from CreateHeapNode, which the chain frees itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chain.h"

namespace {

// A component with one static node that records what the chain did to it.
struct Probe {
  // Points at the fixture's log, so every probe in a test writes to the same sequence.
  std::vector<std::string>* log;
  std::string name;
  std::vector<int32_t> results;  // per call, the last one repeats
  size_t calls = 0;
  int removed = 0;
  int added = 0;
  int32_t addResult = 0;
  // A member of the probe, so it is a static node: the chain unlinks it but never frees it, and it
  // lives until the fixture deletes the probe.
  FrameChainNode node;
  // Removed by this probe's unloader, if set.
  FrameChainNode* removeOnUnload = nullptr;
  // Lets Removed remove another node from inside an unloader, which tests nested removal during a
  // pass or ReleaseAll.
  CFrameChain* chain = nullptr;

  static int32_t Frame(void* arg) {
    Probe* p = static_cast<Probe*>(arg);
    p->log->push_back(p->name);
    // With results {2, 2, 1}, calls 0 and 1 return 2, and call 2 and every later call return 1. An
    // empty list returns 1, which the results table shows counts as continue.
    int32_t r = p->results.empty() ? 1 : p->results[std::min(p->calls, p->results.size() - 1)];
    ++p->calls;
    return r;
  }
  // The loader hook. Its return value becomes the return value of AddToUpdateChain or
  // AddToDrawChain, as FailedLoaderIsReturnedAndNodeStaysLinked checks.
  static int32_t Added(void* arg) {
    Probe* p = static_cast<Probe*>(arg);
    ++p->added;
    return p->addResult;
  }
  // Logs before removing another node, so nested unloads appear in call order, for example
  // "-subject", "-next", "-before".
  static int32_t Removed(void* arg) {
    Probe* p = static_cast<Probe*>(arg);
    ++p->removed;
    p->log->push_back("-" + p->name);
    if (p->removeOnUnload != nullptr) p->chain->RemoveNode(p->removeOnUnload);
    return 0;
  }
  // SetCallback clears onAdded and onRemoved (see the Construction test), so the two hooks must be
  // set after it.
  void Arm() {
    node.SetCallback(&Frame);
    node.onAdded = &Added;
    node.onRemoved = &Removed;
    node.argument = this;
  }
};

struct ChainFixture : ::testing::Test {
  CFrameChain chain;
  std::vector<std::string> log;
  std::vector<Probe*> probes;

  // Probes are heap-allocated so that the addresses stored in node.argument and in the vector stay
  // valid. TearDown deletes them.
  Probe* Make(const std::string& name, std::vector<int32_t> results = {}) {
    Probe* p = new Probe();
    p->log = &log;
    p->name = name;
    p->results = std::move(results);
    p->chain = &chain;
    p->Arm();
    probes.push_back(p);
    return p;
  }
  // ReleaseAll must come first: it runs the unloaders, which write to the probes' log and may call
  // their chain. Deleting the probes first would leave linked nodes pointing into freed probes.
  void TearDown() override {
    chain.ReleaseAll();
    for (Probe* p : probes) delete p;
  }
};

TEST_F(ChainFixture, EqualPrioritiesRunInOrderOfAdding) {
  Probe* a = Make("a5");
  Probe* b = Make("b3");
  Probe* c = Make("c5");
  Probe* d = Make("d0");
  chain.AddToUpdateChain(&a->node, 5);
  chain.AddToUpdateChain(&b->node, 3);
  chain.AddToUpdateChain(&c->node, 5);
  chain.AddToUpdateChain(&d->node, 0);
  // A pass returns how many nodes ran. Lower priorities run first, and nodes with equal priority
  // run in the order they were added, so a5 runs before c5.
  EXPECT_EQ(chain.RunUpdateChain(), 4);
  EXPECT_EQ(log, (std::vector<std::string>{"d0", "b3", "a5", "c5"}));
}

// One row per result code: what one pass over [first, subject, last] runs
// and returns, in each list.
struct ResultCase {
  const char* name;
  std::vector<int32_t> subject;
  bool update;
  int expectedReturn;
  std::vector<std::string> expectedRuns;
};

// Each ResultCase builds first, subject and last at priorities 1, 2 and 3, so only the subject's
// results vary.
class ChainResults : public ChainFixture, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ChainResults, Pass) {
  const ResultCase& c = GetParam();
  Probe* first = Make("first");
  Probe* subject = Make("subject", c.subject);
  Probe* last = Make("last");
  if (c.update) {
    chain.AddToUpdateChain(&first->node, 1);
    chain.AddToUpdateChain(&subject->node, 2);
    chain.AddToUpdateChain(&last->node, 3);
    EXPECT_EQ(chain.RunUpdateChain(), c.expectedReturn);
  } else {
    chain.AddToDrawChain(&first->node, 1);
    chain.AddToDrawChain(&subject->node, 2);
    chain.AddToDrawChain(&last->node, 3);
    EXPECT_EQ(chain.RunDrawChain(), c.expectedReturn);
  }
  EXPECT_EQ(log, c.expectedRuns);
}

// With repeat (2) the subject runs three times but counts once, giving 3. With restart pass (6)
// the pass starts again from the head, and only the second round counts: first, subject, last. End
// pass, quit and restart return 1, 0 and -1 and stop at once. In the draw list, 6 acts as
// continue.
INSTANTIATE_TEST_SUITE_P(
    Codes, ChainResults,
    ::testing::Values(
        ResultCase{"ContinueCountsEach", {1}, true, 3, {"first", "subject", "last"}},
        ResultCase{"RepeatTwiceThenContinueCountsOnce", {2, 2, 1}, true, 3,
                   {"first", "subject", "subject", "subject", "last"}},
        ResultCase{"RemoveUnloadsAndGoesOn", {0}, true, 3, {"first", "subject", "-subject", "last"}},
        ResultCase{"EndPassReturnsOne", {3}, true, 1, {"first", "subject"}},
        ResultCase{"QuitReturnsZero", {4}, true, 0, {"first", "subject"}},
        ResultCase{"RestartReturnsMinusOne", {5}, true, -1, {"first", "subject"}},
        ResultCase{"RestartPassRunsEarlierNodesAgain", {6, 1}, true, 3,
                   {"first", "subject", "first", "subject", "last"}},
        ResultCase{"UnknownCountsAsContinue", {77}, true, 3, {"first", "subject", "last"}},
        ResultCase{"DrawRestartPassActsAsContinue", {6}, false, 3, {"first", "subject", "last"}},
        ResultCase{"DrawQuitEndsPass", {4}, false, 0, {"first", "subject"}},
        ResultCase{"DrawRemove", {0}, false, 3, {"first", "subject", "-subject", "last"}}),
    [](const ::testing::TestParamInfo<ResultCase>& i) { return std::string(i.param.name); });

// A node that returns remove in its pass is still counted, giving 1. The next pass finds the list
// empty and returns 0, the same value as quit.
TEST_F(ChainFixture, OnlyNodeReturningRemoveThenEmptyListQuits) {
  Probe* a = Make("a", {0});
  chain.AddToUpdateChain(&a->node, 0);
  EXPECT_EQ(chain.RunUpdateChain(), 1);
  EXPECT_EQ(chain.RunUpdateChain(), 0);
  EXPECT_EQ(a->removed, 1);
}

// Removing a node unlinks it, runs its unloader once and clears onFrame and onRemoved. That is why
// a second RemoveNode finds nothing to unload.
TEST_F(ChainFixture, RemovingStaticNodeTwiceUnloadsOnce) {
  Probe* a = Make("a");
  chain.AddToUpdateChain(&a->node, 4);
  chain.RemoveNode(&a->node);
  chain.RemoveNode(&a->node);
  EXPECT_EQ(a->removed, 1);
  EXPECT_EQ(a->node.onFrame, nullptr);
  EXPECT_EQ(a->node.onRemoved, nullptr);
  EXPECT_FALSE(chain.Contains(&a->node));
  // Null, heads and unlinked nodes are ignored.
  chain.RemoveNode(nullptr);
  chain.RemoveNode(&chain.m_UpdateHead);
  chain.RemoveNode(&chain.m_DrawHead);
}

// A failing loader's value is passed back, but the node stays linked. After an update add onAdded
// is cleared. A node without a loader adds with 0.
TEST_F(ChainFixture, FailedLoaderIsReturnedAndNodeStaysLinked) {
  Probe* a = Make("a");
  a->addResult = -1;
  EXPECT_EQ(chain.AddToUpdateChain(&a->node, 2), -1);
  EXPECT_TRUE(chain.Contains(&a->node));
  EXPECT_EQ(a->node.onAdded, nullptr);  // cleared after an update add
  Probe* b = Make("b");
  b->addResult = -2;
  EXPECT_EQ(chain.AddToDrawChain(&b->node, 2), -2);
  EXPECT_TRUE(chain.Contains(&b->node));
  Probe* c = Make("c");
  c->node.onAdded = nullptr;
  EXPECT_EQ(chain.AddToUpdateChain(&c->node, 2), 0);
}

// ReleaseAll empties the update list first and then the draw list, each from its lowest priority
// up.
TEST_F(ChainFixture, ReleaseAllUnloadsUpdateListInPriorityOrderBeforeDrawList) {
  Probe* u2 = Make("u2");
  Probe* u0 = Make("u0");
  Probe* d1 = Make("d1");
  Probe* d0 = Make("d0");
  chain.AddToUpdateChain(&u2->node, 2);
  chain.AddToUpdateChain(&u0->node, 0);
  chain.AddToDrawChain(&d1->node, 1);
  chain.AddToDrawChain(&d0->node, 0);
  chain.ReleaseAll();
  EXPECT_EQ(log, (std::vector<std::string>{"-u0", "-u2", "-d0", "-d1"}));
}

// a's unloader removes b during ReleaseAll. b must not be unloaded a second time when ReleaseAll
// reaches its old place.
TEST_F(ChainFixture, ReleaseAllSkipsNodesAnUnloaderAlreadyRemoved) {
  Probe* a = Make("a");
  Probe* b = Make("b");
  a->removeOnUnload = &b->node;
  chain.AddToUpdateChain(&a->node, 0);
  chain.AddToUpdateChain(&b->node, 1);
  chain.ReleaseAll();
  EXPECT_EQ(a->removed, 1);
  EXPECT_EQ(b->removed, 1);
}

// Counts the heap nodes' unloads. Each test that uses it resets it first because it is shared
// across tests.
int g_nHeapRemoved = 0;
int32_t HeapRemoved(void*) {
  ++g_nHeapRemoved;
  return 0;
}
// Returns 0, the remove code, so a node with this callback is unlinked after its first run.
int32_t ReturnRemove(void*) { return 0; }

// The heap node returns remove: its unloader runs and the chain then frees it. It is still counted
// with "after", giving 2. The next pass runs only "after" and returns 1.
TEST_F(ChainFixture, HeapNodeReturningRemoveIsFreedAfterItsUnloader) {
  g_nHeapRemoved = 0;
  FrameChainNode* heap = CFrameChain::CreateHeapNode(&ReturnRemove);
  EXPECT_EQ(heap->flags & FRAME_CHAIN_HEAP_NODE, FRAME_CHAIN_HEAP_NODE);
  heap->onRemoved = &HeapRemoved;
  Probe* after = Make("after");
  chain.AddToUpdateChain(heap, 1);
  chain.AddToUpdateChain(&after->node, 2);
  EXPECT_EQ(chain.RunUpdateChain(), 2);
  EXPECT_EQ(g_nHeapRemoved, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"after"}));  // the next node still ran
  EXPECT_EQ(chain.RunUpdateChain(), 1);
}

// The unloader of a node returning 0 removes the node the runner would go
// on with; the pass goes on with what is still linked (ASan sees any use of
// a freed node).
int32_t RemoveHeapSuccessor(void* arg) {
  // The argument is the address of the variable holding the victim pointer, so the unloader
  // removes whatever that variable names when it runs.
  FrameChainNode** target = static_cast<FrameChainNode**>(arg);
  // Declared here because the definition follows this function.
  extern CFrameChain* g_pTestChain;
  g_pTestChain->RemoveNode(*target);
  return 0;
}
CFrameChain* g_pTestChain = nullptr;

// remover and victim share priority 1, so remover runs first. Its unloader removes victim, the
// node the pass was about to run. The pass must skip to last without touching the freed victim,
// giving 2 runs.
TEST_F(ChainFixture, UnloaderRemovingTheNextNodeKeepsThePassSafe) {
  g_pTestChain = &chain;
  FrameChainNode* victim = CFrameChain::CreateHeapNode(&ReturnRemove);
  FrameChainNode* remover = CFrameChain::CreateHeapNode(&ReturnRemove);
  remover->onRemoved = &RemoveHeapSuccessor;
  remover->argument = &victim;
  Probe* last = Make("last");
  chain.AddToUpdateChain(remover, 1);
  chain.AddToUpdateChain(victim, 1);
  chain.AddToUpdateChain(&last->node, 2);
  EXPECT_EQ(chain.RunUpdateChain(), 2);  // remover and last
  EXPECT_EQ(log, (std::vector<std::string>{"last"}));
  // Both heap nodes are gone, leaving last first in the update list.
  EXPECT_EQ(chain.m_UpdateHead.next, &last->node);
}

TEST_F(ChainFixture, UnloaderRemovingBothNeighboursKeepsThePassSafe) {
  Probe* before = Make("before");
  Probe* subject = Make("subject", {0});
  Probe* next = Make("next");
  Probe* last = Make("last");
  chain.AddToUpdateChain(&before->node, 1);
  chain.AddToUpdateChain(&subject->node, 2);
  chain.AddToUpdateChain(&next->node, 2);
  chain.AddToUpdateChain(&last->node, 3);
  // subject's unloader removes next, whose unloader removes before.
  subject->removeOnUnload = &next->node;
  next->removeOnUnload = &before->node;
  EXPECT_EQ(chain.RunUpdateChain(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "subject", "-subject", "-next", "-before", "last"}));
}

// Adding a node that is already linked is refused as it stands: the node
// keeps its place and priority, neither its unloader nor its loader runs,
// and a heap node is not freed (ASan sees any use of a freed node).
TEST_F(ChainFixture, AddingALinkedNodeIsRefused) {
  Probe* a = Make("a");
  Probe* b = Make("b");
  ASSERT_EQ(chain.AddToUpdateChain(&a->node, 3), 0);
  ASSERT_EQ(chain.AddToUpdateChain(&b->node, 5), 0);
  // Giving the node a loader again shows that a refused add does not run it: added stays 1.
  a->node.onAdded = &Probe::Added;  // an owner arming it again by mistake
  EXPECT_EQ(chain.AddToUpdateChain(&a->node, 9), -1);
  EXPECT_EQ(chain.AddToDrawChain(&a->node, 0), -1);
  EXPECT_EQ(a->added, 1);
  EXPECT_EQ(a->removed, 0);
  EXPECT_EQ(a->node.priority, 3);
  // The refused draw add left the draw list empty.
  EXPECT_EQ(chain.m_DrawHead.next, nullptr);

  g_nHeapRemoved = 0;
  FrameChainNode* heap = CFrameChain::CreateHeapNode(&ReturnRemove);
  heap->onRemoved = &HeapRemoved;
  ASSERT_EQ(chain.AddToDrawChain(heap, 2), 0);
  EXPECT_EQ(chain.AddToDrawChain(heap, 2), -1);
  EXPECT_EQ(chain.AddToUpdateChain(heap, 1), -1);
  EXPECT_EQ(g_nHeapRemoved, 0);
  EXPECT_EQ(heap->priority, 2);
  EXPECT_EQ(chain.m_DrawHead.next, heap);
  // The heap node is the only draw node, and the refused adds did not relink it.
  EXPECT_EQ(heap->next, nullptr);

  // Both lists are intact: one pass over each runs every node once.
  EXPECT_EQ(chain.RunUpdateChain(), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  // The draw pass runs the heap node once. It returns 0, so its unloader runs and the chain frees
  // it.
  EXPECT_EQ(chain.RunDrawChain(), 1);
  EXPECT_EQ(g_nHeapRemoved, 1);  // it returned 0
}

// A node whose per-frame callback removes it (a static node or a heap node,
// which is freed there and then), whatever it returns afterwards: its
// unloader runs once, it is counted once and the pass goes on with the node
// that followed it. Optionally the callback also removes that next node;
// the pass then goes on with the one after it.
struct SelfRemoval {
  const char* name;
  bool heap;
  int32_t result;
  bool alsoRemoveNext;
  int expectedCount;
  std::vector<std::string> expectedRuns;
};

// The callback removes its own node and, when next is set, the node after it. The chain is held in
// the struct because Frame receives only its argument.
struct SelfRemover {
  CFrameChain* chain = nullptr;
  FrameChainNode* node = nullptr;
  FrameChainNode* next = nullptr;  // also removed when set
  int32_t result = CHAIN_CONTINUE;
  int calls = 0;
  int removed = 0;
  std::vector<std::string>* log = nullptr;
  static int32_t Frame(void* arg) {
    SelfRemover* s = static_cast<SelfRemover*>(arg);
    ++s->calls;
    s->log->push_back("self");
    // For a heap node this frees the node, so after this line Frame uses only s and never node.
    s->chain->RemoveNode(s->node);
    if (s->next != nullptr) s->chain->RemoveNode(s->next);
    return s->result;
  }
  static int32_t Removed(void* arg) {
    SelfRemover* s = static_cast<SelfRemover*>(arg);
    ++s->removed;
    s->log->push_back("-self");
    return 0;
  }
};

// Gives gtest the case name to print, since SelfRemoval has no output operator.
void PrintTo(const SelfRemoval& c, std::ostream* os) { *os << c.name; }

class ChainSelfRemoval : public ChainFixture, public ::testing::WithParamInterface<SelfRemoval> {};

TEST_P(ChainSelfRemoval, PassGoesOnSafely) {
  const SelfRemoval& c = GetParam();
  Probe* first = Make("first");
  Probe* next = Make("next");
  Probe* last = Make("last");
  SelfRemover self;
  self.chain = &chain;
  self.next = c.alsoRemoveNext ? &next->node : nullptr;
  self.result = c.result;
  self.log = &log;
  // Lives on this test's stack, so the chain must have unlinked it before the test returns. The
  // check after the pass confirms this.
  FrameChainNode staticNode;
  FrameChainNode* node = c.heap ? CFrameChain::CreateHeapNode(&SelfRemover::Frame) : &staticNode;
  // A heap node gets the same callback twice. SetCallback clears the hooks, so onRemoved is set
  // only after it.
  node->SetCallback(&SelfRemover::Frame);
  node->onRemoved = &SelfRemover::Removed;
  node->argument = &self;
  self.node = node;
  chain.AddToUpdateChain(&first->node, 1);
  chain.AddToUpdateChain(node, 2);
  chain.AddToUpdateChain(&next->node, 2);
  chain.AddToUpdateChain(&last->node, 3);
  // The self-removing node counts once whatever it returns, giving 4. Removing next as well gives
  // 3. End pass stops after the self node; only first was counted before it, so the pass returns
  // 1.
  EXPECT_EQ(chain.RunUpdateChain(), c.expectedCount);
  EXPECT_EQ(log, c.expectedRuns);
  EXPECT_EQ(self.calls, 1);
  EXPECT_EQ(self.removed, 1);
  if (!c.heap) {
    EXPECT_FALSE(chain.Contains(&staticNode));
  }
  // The list is whole: the next pass runs what is left.
  log.clear();
  chain.RunUpdateChain();
  std::vector<std::string> left = {"first"};
  if (!c.alsoRemoveNext) left.push_back("next");
  left.push_back("last");
  EXPECT_EQ(log, left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChainSelfRemoval,
    ::testing::Values(
        SelfRemoval{"StaticContinue", false, CHAIN_CONTINUE, false, 4, {"first", "self", "-self", "next", "last"}},
        SelfRemoval{"StaticRemove", false, CHAIN_REMOVE, false, 4, {"first", "self", "-self", "next", "last"}},
        SelfRemoval{"StaticRepeat", false, CHAIN_REPEAT, false, 4, {"first", "self", "-self", "next", "last"}},
        SelfRemoval{"HeapContinue", true, CHAIN_CONTINUE, false, 4, {"first", "self", "-self", "next", "last"}},
        SelfRemoval{"HeapRemove", true, CHAIN_REMOVE, false, 4, {"first", "self", "-self", "next", "last"}},
        SelfRemoval{"HeapRepeat", true, CHAIN_REPEAT, false, 4, {"first", "self", "-self", "next", "last"}},
        SelfRemoval{"HeapEndPass", true, CHAIN_END_PASS, false, 1, {"first", "self", "-self"}},
        SelfRemoval{"StaticAndNext", false, CHAIN_CONTINUE, true, 3, {"first", "self", "-self", "-next", "last"}},
        SelfRemoval{"HeapAndNext", true, CHAIN_REMOVE, true, 3, {"first", "self", "-self", "-next", "last"}}),
    [](const ::testing::TestParamInfo<SelfRemoval>& i) { return std::string(i.param.name); });

// A fresh node has priority 0, no links or callbacks, and subject pointing at itself. SetCallback
// returns the node, which lets calls be chained, and clears both hooks.
TEST(FrameChainNode, Construction) {
  FrameChainNode n;
  EXPECT_EQ(n.priority, 0);
  EXPECT_EQ(n.flags, 0);
  EXPECT_EQ(n.subject, &n);
  EXPECT_EQ(n.prev, nullptr);
  EXPECT_EQ(n.next, nullptr);
  EXPECT_EQ(n.onFrame, nullptr);
  EXPECT_EQ(n.argument, nullptr);
  n.onAdded = &ReturnRemove;
  n.onRemoved = &ReturnRemove;
  EXPECT_EQ(n.SetCallback(&ReturnRemove), &n);
  EXPECT_EQ(n.onFrame, &ReturnRemove);
  EXPECT_EQ(n.onAdded, nullptr);
  EXPECT_EQ(n.onRemoved, nullptr);
}

}  // namespace
