// ostrel::List<T>: the host's singly linked list.
//
// Holds its elements by value, one per node, with a head node and an
// element count. Nodes come from the ordinary (throwing) allocation, as the
// host framework does it. Walk it from head() along Node::next.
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

#ifndef TELVAR_HOST_LIST_H_
#define TELVAR_HOST_LIST_H_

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

  List() : head_(nullptr), count_(0) {}
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  virtual ~List() { clear(); }

  Node* head() const { return head_; }
  int count() const { return count_; }
  bool empty() const { return head_ == nullptr; }

  void insertFront(const T& value) {
    Node* node = new Node(value);
    node->next = head_;
    head_ = node;
    ++count_;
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
    delete node;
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
      delete head_;
      head_ = next;
    }
    count_ = 0;
  }

  // Copies every element, head first, to the front of `destination`.
  int copyInto(List& destination) const {
    for (Node* node = head_; node != nullptr; node = node->next) {
      destination.insertFront(node->value);
    }
    return 0;
  }

 private:
  Node* head_;
  int count_;
};

}  // namespace ostrel

#endif  // TELVAR_HOST_LIST_H_
