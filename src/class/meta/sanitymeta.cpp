// The structural check of a store's node table: every node reached once from
// the root class, every link pointing back at its owner, every value of an
// attribute the schema holds, a type tree of types and attributes only, and
// every other node a clean free node.  It only counts faults (in the
// store's fault counter) and changes nothing else.
//
// Every rule that fails counts one fault and ends the walk of the list it
// was testing; the walks above go on with their next node.  Links are
// checked before they are followed and list walks are bounded by the table
// size, so a damaged table is never read outside its nodes or looped on.
// The class and type trees are walked with a stack of their own, so a deep
// tree costs no call stack.
#include <vector>

#include "meta/meta_local.h"
#include "mp/mp.h"

namespace {

enum Mark : uint8_t { kUnvisited = 0, kReached = 1, kFree = 2 };

struct Check {
  META *meta;
  uint8_t *marks;
  bool itemsOwnItems;  // walk the items under items as well

  void Fault() { ++meta->sanityFaults; }
  bool Valid(int32_t token) const { return ValidToken(meta, token); }
  METANODE &At(int32_t token) { return meta->nodes[token]; }

  // The nodes of a list from head along link, each tested with backLink;
  // false (one fault) for a link outside the table, a list longer than the
  // table or a node whose back link is not owner.
  bool Collect(int32_t head, int32_t METANODE::*link, int32_t METANODE::*backLink, int32_t owner,
               std::vector<int32_t> &out) {
    out.clear();
    for (int32_t at = head; at != -1; at = At(at).*link) {
      if (!Valid(at) || static_cast<int32_t>(out.size()) >= meta->nodeCount || At(at).*backLink != owner) {
        Fault();
        return false;
      }
      out.push_back(at);
    }
    return true;
  }

  void Data(int32_t owner) {
    if (marks[owner] != kReached) return Fault();
    int32_t steps = 0;
    for (int32_t at = At(owner).data; at != -1; at = At(at).next) {
      if (!Valid(at) || ++steps > meta->nodeCount) return Fault();
      const METANODE &d = At(at);
      if (d.kind != kMetaData || d.parent != owner) return Fault();
      if (!IsKind(meta, d.ref, kMetaAttrib)) return Fault();
      if (marks[d.ref] != kReached || marks[at] != kUnvisited) return Fault();
      marks[at] = kReached;
    }
  }

  // A type, attribute or item met in a class's child list.
  void Object(int32_t node, bool marking) {
    if (marking) {
      if (marks[node] != kUnvisited) return Fault();
      marks[node] = kReached;
    }
    int32_t parent = At(node).parent;
    if (!Valid(parent) || marks[parent] != kReached) return Fault();
    if (!marking) Data(node);
  }

  // One class (or item) being walked: its children, to be visited from the
  // last.
  struct Frame {
    int32_t node;
    std::vector<int32_t> children;
    size_t left;
    bool item;
  };

  // The class tree from cls.
  void Classes(int32_t cls, bool marking) {
    std::vector<Frame> stack;
    auto enter = [&](int32_t node, bool item) {
      if (marking) {
        if (marks[node] != kUnvisited) return Fault();
        marks[node] = kReached;
      }
      if (item) {
        int32_t parent = At(node).parent;
        if (!Valid(parent) || marks[parent] != kReached) return Fault();
      }
      Frame frame{node, {}, 0, item};
      if (!Collect(At(node).child, &METANODE::next, &METANODE::parent, node, frame.children)) return;
      frame.left = frame.children.size();
      stack.push_back(std::move(frame));
    };
    enter(cls, false);
    while (!stack.empty()) {
      Frame &top = stack.back();
      if (top.left == 0) {
        int32_t done = top.node;
        stack.pop_back();
        if (!marking) Data(done);
        continue;
      }
      int32_t child = top.children[--top.left];
      MetaObjectType kind = At(child).kind;
      if (top.item && kind != kMetaItem) kind = kMetaInvalid;  // an item holds items only
      switch (kind) {
        case kMetaClass: enter(child, false); break;
        case kMetaItem:
          if (itemsOwnItems)
            enter(child, true);
          else
            Object(child, marking);
          break;
        case kMetaType:
        case kMetaAttrib: Object(child, marking); break;
        default:
          // A child of another kind ends this class's walk, its values
          // unchecked.
          Fault();
          stack.pop_back();
          break;
      }
    }
  }

  // The type tree from type through the referrer lists.
  void Types(int32_t type) {
    std::vector<Frame> stack;
    auto enter = [&](int32_t node) {
      if (marks[node] != kReached) return Fault();
      Frame frame{node, {}, 0, false};
      if (!Collect(At(node).child, &METANODE::nextRef, &METANODE::ref, node, frame.children)) return;
      frame.left = frame.children.size();
      stack.push_back(std::move(frame));
    };
    enter(type);
    while (!stack.empty()) {
      Frame &top = stack.back();
      if (top.left == 0) {
        stack.pop_back();
        continue;
      }
      int32_t referrer = top.children[--top.left];
      switch (At(referrer).kind) {
        case kMetaType: enter(referrer); break;
        case kMetaAttrib:
          if (marks[referrer] != kReached) {
            Fault();
            stack.pop_back();
          }
          break;
        default:
          Fault();
          stack.pop_back();
          break;
      }
    }
  }

  void Unused() {
    int32_t steps = 0;
    for (int32_t at = meta->freeHead; at != -1; at = At(at).next) {
      if (!Valid(at) || ++steps > meta->nodeCount) return Fault();
      const METANODE &n = At(at);
      if (n.kind != kMetaFree || n.flag != 0 || n.cache != kMetaNoCache || n.parent != -1 || n.child != -1 ||
          n.ref != -1 || n.nextRef != -1 || n.data != -1 || marks[at] != kUnvisited)
        return Fault();
      marks[at] = kFree;
    }
  }
};

}  // namespace

int32_t lCheckSanity_META(META *meta) { return lCheckStructureMETA(meta, 0); }

int32_t lCheckStructureMETA(META *meta, int16_t itemsOwnItems) {
  TRACE_FRAME();
  AssertMeta(meta);
  meta->sanityFaults = 0;
  if (meta->nodeCount <= 0) return 0;
  auto *marks = static_cast<uint8_t *>(META_ALLOC(meta, meta->nodeCount));
  if (!marks) return 0;
  std::memset(marks, 0, static_cast<size_t>(meta->nodeCount));
  Check check{meta, marks, itemsOwnItems != 0};
  int32_t root = meta->tokens[kPdBase];
  int32_t bytes = meta->tokens[kPdBytes];
  if (ValidToken(meta, root)) {
    check.Classes(root, true);
    check.Classes(root, false);
  } else {
    check.Fault();
  }
  if (ValidToken(meta, bytes))
    check.Types(bytes);
  else
    check.Fault();
  check.Unused();
  for (int32_t t = 0; t < meta->nodeCount; ++t) {
    if (marks[t] == kUnvisited) {
      check.Fault();
      break;
    }
  }
  Free_MP(meta->pool, marks);
  return meta->sanityFaults;
}
