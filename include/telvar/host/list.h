// ostrel::List<T>: the host's singly linked list.
//
// Holds its elements by value, one per node, with a head node and an
// element count. Walk it from head() along Node::next. Nodes come from
// blocks that the list allocates with the ordinary (throwing) allocation,
// 8 nodes in the first, twice as many in each further one up to 1024: a
// history of 30 records costs three allocations, not 30. An erased node
// goes back to the list for its next insertion; the blocks are freed when
// the list is cleared or destroyed.
//
// Observable behaviour the library relies on:
// - InsertFront copies the element into a new head node; count plus one.
// - Erase looks for the node from the head; a node that is not in the list
//   logs "erase: failed 1" under the tag "List" and changes nothing.
// - First returns the head's element; on an empty list it logs
//   "operator * with null iterator" under "List" and returns null.
// - CopyInto puts a copy of each element of this list, from the head on, at
//   the front of the destination (which so ends up in reverse order).
// - The virtual destructor destroys every element and frees every node.
//
// A walk of a list that is not in the cache waits for each node in turn, as
// only the node before it says where it is. newestBlock and prefetchBlock
// let a caller ask for the list's blocks ahead of such a walk.

#ifndef TELVAR_HOST_LIST_H_
#define TELVAR_HOST_LIST_H_

#include <cstddef>
#include <cstdint>
#include <new>

#include <telvar/host/log.h>

namespace ostrel {

template <typename T>
class List {
 public:
  struct Node {
    explicit Node(const T& v) : value(v), next(nullptr) {}
    T value;
    Node* next;
  };

  List()
      : head_(nullptr),
        count_(0),
        blocks_(nullptr),
        free_(nullptr),
        unused_(nullptr),
        unusedCount_(0),
        nextBlockNodes_(kFirstBlockNodes) {}
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  virtual ~List() { clear(); }

  Node* head() const { return head_; }
  int count() const { return count_; }
  bool empty() const { return head_ == nullptr; }

  void insertFront(const T& value) {
    Node* node = new (TakeNodeStorage()) Node(value);
    node->next = head_;
    head_ = node;
    ++count_;
  }

  // As insertFront of *source(i) for i from 0 to n - 1, skipping each i for
  // which source gives null: the last element given ends at the head. The
  // nodes come from one block, and the list's own state is updated once at
  // the end rather than at every insertion.
  template <typename Source>
  void insertFrontFrom(unsigned n, Source source) {
    reserve(n);
    if (free_ != nullptr) {  // erased nodes are taken first, one by one
      for (unsigned i = 0; i < n; ++i) {
        if (const T* value = source(i)) insertFront(*value);
      }
      return;
    }
    Slot* slots = unused_;
    Node* head = head_;
    unsigned used = 0;
    for (unsigned i = 0; i < n; ++i) {
      const T* value = source(i);
      if (value == nullptr) continue;
      Node* node = new (static_cast<void*>(slots + used)) Node(*value);
      node->next = head;
      head = node;
      ++used;
    }
    head_ = head;
    count_ += static_cast<int>(used);
    unused_ += used;
    unusedCount_ -= used;
  }

  // Makes room for `n` further insertions in at most one allocation, for a
  // caller that knows how many elements are coming.
  void reserve(unsigned n) {
    if (n > unusedCount_) AddBlock(n > nextBlockNodes_ ? n : nextBlockNodes_);
  }

  // A position for prefetchBlock: the list's newest block, null when the
  // list has none. Reads only the list itself.
  const void* newestBlock() const { return blocks_; }

  // Where the nodes in use of the newest block end, for prefetchBlock: the
  // slots after it have never held a node. Reads only the list itself.
  const void* newestBlockEnd() const { return unused_; }

  // Hints that the nodes of `block` (from newestBlock or an earlier call)
  // are about to be read: brings them and the header of the next block
  // towards the cache without waiting for either; of the newest block, only
  // the nodes before `end` (newestBlockEnd) when it is given. Returns the
  // next block, null after the oldest. Reads only the header of `block`,
  // so that one call per unit of other work, with the header asked for one
  // call before, never waits for memory. Changes nothing.
  static const void* prefetchBlock(const void* block,
                                   const void* end = nullptr) {
    constexpr size_t kLine = 64;
    const Block* header = static_cast<const Block*>(block);
    const char* begin = static_cast<const char*>(block);
    const char* last = begin + kNodesOffset + header->nodes * sizeof(Slot);
    if (end != nullptr && static_cast<const char*>(end) < last) {
      last = static_cast<const char*>(end);
    }
    for (const char* line = begin; line < last; line += kLine) {
      __builtin_prefetch(line);
    }
    if (header->next != nullptr) __builtin_prefetch(header->next);
    return header->next;
  }

  // Calls visit(node) for each node from the head to the tail, as a walk
  // along next does. `visit` may erase the node it is given (each next is
  // read before the visit), and no other.
  //
  // A walk along next waits for each node's next to come from memory
  // before it can ask for the node after. But nodes inserted one after
  // another lie one slot below the other in their block, and the address
  // of the slot below needs no load: the walk goes on to it at once and
  // checks next against it on the side, a branch that is right as long as
  // the list was filled in order. Where it is wrong, the walk follows next.
  template <typename Visit>
  void forEachNode(Visit visit) {
    Node* node = head_;
    while (node != nullptr) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(node);
      const uintptr_t next = reinterpret_cast<uintptr_t>(node->next);
      visit(node);
      if (__builtin_expect(at - next == sizeof(Slot), 1)) {
        node = reinterpret_cast<Node*>(at - sizeof(Slot));
      } else {
        node = reinterpret_cast<Node*>(next);
      }
    }
  }

  // Returns 0 when the node was unlinked and freed, else 1.
  int erase(Node* node) {
    Node** link = &head_;
    while (*link != nullptr && *link != node) link = &(*link)->next;
    if (node == nullptr || *link == nullptr) {
      log_error("List", "erase: failed %d", 1);
      return 1;
    }
    *link = node->next;
    node->~Node();
    GiveBackNodeStorage(node);
    --count_;
    return 0;
  }

  T* first() {
    if (head_ == nullptr) {
      log_error("List", "operator * with null iterator");
      return nullptr;
    }
    return &head_->value;
  }

  void clear() {
    while (head_ != nullptr) {
      Node* next = head_->next;
      head_->~Node();
      head_ = next;
    }
    count_ = 0;
    while (blocks_ != nullptr) {
      Block* next = blocks_->next;
      ::operator delete(blocks_);
      blocks_ = next;
    }
    free_ = nullptr;
    unused_ = nullptr;
    unusedCount_ = 0;
    nextBlockNodes_ = kFirstBlockNodes;
  }

  // Copies every element, head first, to the front of `destination`.
  int copyInto(List& destination) const {
    for (Node* node = head_; node != nullptr; node = node->next) {
      destination.insertFront(node->value);
    }
    return 0;
  }

 private:
  static constexpr unsigned kFirstBlockNodes = 8;
  static constexpr unsigned kLargestBlockNodes = 1024;

  // A block's header; its nodes follow it, at kNodesOffset.
  struct Block {
    Block* next;
    size_t nodes;  // how many follow the header
  };
  // An erased node's storage while it waits for the next insertion.
  struct FreeLink {
    FreeLink* next;
  };
  // Room for one node, or for the link of a free one.
  struct alignas(Node) alignas(FreeLink) Slot {
    unsigned char bytes[sizeof(Node) > sizeof(FreeLink) ? sizeof(Node)
                                                        : sizeof(FreeLink)];
  };
  static constexpr size_t kNodesOffset =
      (sizeof(Block) + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot);

  // Storage for one node: an erased one, else the next unused one of the
  // newest block, else the first of a new block.
  void* TakeNodeStorage() {
    if (free_ != nullptr) {
      FreeLink* link = free_;
      free_ = link->next;
      return link;
    }
    if (unusedCount_ == 0) AddBlock(nextBlockNodes_);
    --unusedCount_;
    return unused_++;
  }

  // REQUIRES: the node is destroyed.
  void GiveBackNodeStorage(Node* node) {
    free_ = new (static_cast<void*>(node)) FreeLink{free_};
  }

  // A new block of `nodes` nodes becomes the one insertions take from.
  void AddBlock(size_t nodes) {
    void* raw = ::operator new(kNodesOffset + nodes * sizeof(Slot));
    Block* block = static_cast<Block*>(raw);
    block->next = blocks_;
    block->nodes = nodes;
    blocks_ = block;
    unused_ = reinterpret_cast<Slot*>(static_cast<unsigned char*>(raw) +
                                      kNodesOffset);
    unusedCount_ = static_cast<unsigned>(nodes);
    if (nextBlockNodes_ < kLargestBlockNodes) nextBlockNodes_ *= 2;
  }

  Node* head_;
  int count_;
  Block* blocks_;
  FreeLink* free_;
  Slot* unused_;
  unsigned unusedCount_;
  unsigned nextBlockNodes_;
};

}  // namespace ostrel

#endif  // TELVAR_HOST_LIST_H_
