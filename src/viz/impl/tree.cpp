// Node operations, the two balancing policies and the type-independent work
// of the balanced search trees. Nothing here recurses over the tree's depth.

#include "viz/base/tree_node.hpp"

#include "viz/base/allocator.hpp"
#include "viz/base/viz_except.hpp"

namespace viz {

namespace {

constexpr int kRed = rb_tree_balancier::RBTreeColor_RED;
constexpr int kBlack = rb_tree_balancier::RBTreeColor_BLACK;
constexpr int kEqual = avl_tree_balancier::AVLTreeEqual;
constexpr int kLeft = avl_tree_balancier::AVLTreeLeft;
constexpr int kRight = avl_tree_balancier::AVLTreeRight;
constexpr int kAvlHead = avl_tree_balancier::AVLTreeHead;

// A null link counts as a black leaf, which lets the erase code test nephews without checking for
// null first.
bool isBlack(const tree_node_base* n) noexcept { return n == nullptr || n->balance_ == kBlack; }

[[noreturn]] void throwWrongMark(int mark, const char* check) {
  // The line recorded is this one whichever caller failed, so the check text is what tells the
  // failing tests apart.
  wrong_enum_type e("viz/tree", __LINE__, mark, check);
  tThrow(e);
}

}  // namespace

tree_node_base* tree_node_base::minimum_left(tree_node_base* x) noexcept {
  while (x->left_ != nullptr) x = x->left_;
  return x;
}

tree_node_base* tree_node_base::maximum_right(tree_node_base* x) noexcept {
  while (x->right_ != nullptr) x = x->right_;
  return x;
}

// Lifts x's right child y into x's place and hangs y's former left subtree under x, which keeps
// the in-order sequence. The right child must exist. Marks are left alone, so callers set balance_
// themselves.
void tree_node_base::rotate_left(tree_node_base* x, tree_node_base*& root) noexcept {
  tree_node_base* y = x->right_;
  x->right_ = y->left_;
  if (y->left_ != nullptr) y->left_->parent_ = x;
  y->parent_ = x->parent_;
  // The root is tested first because its parent is the header, whose left_ and right_ name the
  // outermost nodes and are not child links.
  if (x == root) {
    root = y;
  } else if (x == x->parent_->left_) {
    x->parent_->left_ = y;
  } else {
    x->parent_->right_ = y;
  }
  y->left_ = x;
  x->parent_ = y;
}

// Mirror of rotate_left: the left child must exist, and its right subtree moves under x.
void tree_node_base::rotate_right(tree_node_base* x, tree_node_base*& root) noexcept {
  tree_node_base* y = x->left_;
  x->left_ = y->right_;
  if (y->right_ != nullptr) y->right_->parent_ = x;
  y->parent_ = x->parent_;
  if (x == root) {
    root = y;
  } else if (x == x->parent_->right_) {
    x->parent_->right_ = y;
  } else {
    x->parent_->left_ = y;
  }
  y->right_ = x;
  x->parent_ = y;
}

tree_node_base* tree_node_base::increment(tree_node_base* x) noexcept {
  if (x->right_ != nullptr) return minimum_left(x->right_);
  tree_node_base* y = x->parent_;
  // Without a right subtree, the successor is the first ancestor reached from its left side, so
  // the climb passes every link where x is a right child.
  while (x == y->right_) {
    x = y;
    y = y->parent_;
  }
  // When the root is the rightmost node, the climb reaches the header, whose
  // right_ points back at the root; the walk must still end at the header.
  return x->right_ != y ? y : x;
}

tree_node_base* tree_node_base::decrement(tree_node_base* x) noexcept {
  if (x->left_ != nullptr) return maximum_right(x->left_);
  tree_node_base* y = x->parent_;
  // Climbs while x is a left child; the first ancestor reached from its right side is the
  // predecessor.
  while (x == y->left_) {
    x = y;
    y = y->parent_;
  }
  return y;
}

// Takes z out of the tree without rebalancing and reports the gap through z itself: z->parent_ is
// the node above the gap, z->right_ the child that moved into it (may be null), and z->balance_
// the mark that left the tree there. The result tells whether the gap is on the right. Both erase
// policies start from these values, so z must stay alive until they finish.
bool tree_node_base::relink_for_erase(tree_node_base* z, tree_node_base*& root,
                                      tree_node_base*& leftmost,
                                      tree_node_base*& rightmost) noexcept {
  tree_node_base* x;
  tree_node_base* xp;
  bool right_side;
  if (z->left_ != nullptr && z->right_ != nullptr) {
    // The in-order successor y has no left child, so it can be lifted out with at most one child x
    // to reattach.
    tree_node_base* y = minimum_left(z->right_);
    x = y->right_;
    z->left_->parent_ = y;
    y->left_ = z->left_;
    // A deeper y leaves a gap on the left of its old parent. If y is z's own right child, it keeps
    // its right subtree and the gap lies directly below y, on its right.
    if (y != z->right_) {
      xp = y->parent_;
      if (x != nullptr) x->parent_ = xp;
      xp->left_ = x;
      y->right_ = z->right_;
      z->right_->parent_ = y;
      right_side = false;
    } else {
      xp = y;
      right_side = true;
    }
    if (root == z) {
      root = y;
    } else if (z->parent_->left_ == z) {
      z->parent_->left_ = y;
    } else {
      z->parent_->right_ = y;
    }
    y->parent_ = z->parent_;
    // y takes over z's place together with z's mark, while z carries away the mark of the place y
    // gave up. Rebalancing is decided by the latter.
    const int mark = y->balance_;
    y->balance_ = z->balance_;
    z->balance_ = mark;
    z->left_ = y;
  } else {
    // With at most one child, that child, or null, simply moves up into z's place.
    x = z->left_ != nullptr ? z->left_ : z->right_;
    xp = z->parent_;
    if (x != nullptr) x->parent_ = xp;
    if (root == z) {
      root = x;
      right_side = true;
    } else if (xp->left_ == z) {
      xp->left_ = x;
      right_side = false;
    } else {
      xp->right_ = x;
      right_side = true;
    }
    // The outermost nodes have at most one child, so only this branch can remove them. If z was
    // the last node, xp is the header and both ends point back at it, which is the empty state.
    if (leftmost == z) leftmost = z->right_ == nullptr ? xp : minimum_left(x);
    if (rightmost == z) rightmost = z->left_ == nullptr ? xp : maximum_right(x);
    z->left_ = nullptr;
  }
  z->parent_ = xp;
  z->right_ = x;
  return right_side;
}

// ---- Red-black policy ----

void rb_tree_balancier::rebalance(tree_node_base* x, tree_node_base*& root) noexcept {
  // A new red node leaves the black count of each path unchanged, so the one rule it can break is
  // red below red.
  x->balance_ = kRed;
  // A red parent cannot be the root, which is black between operations, so the grandparent read
  // below is a real node and not the header.
  while (x != root && x->parent_->balance_ == kRed) {
    tree_node_base* p = x->parent_;
    tree_node_base* g = p->parent_;
    if (p == g->left_) {
      tree_node_base* u = g->right_;
      // With a red uncle, recolouring is enough locally: the black of g moves down to both
      // children. Now g is red and may clash with its own parent, so the loop goes on two levels
      // higher.
      if (u != nullptr && u->balance_ == kRed) {
        p->balance_ = kBlack;
        u->balance_ = kBlack;
        g->balance_ = kRed;
        x = g;
      } else {
        // An inner child is first rotated to the outside, because a single rotation at g would
        // leave the two red nodes adjacent. After x = p, x is again the lower of the two.
        if (x == p->right_) {
          x = p;
          tree_node_base::rotate_left(x, root);
        }
        x->parent_->balance_ = kBlack;
        x->parent_->parent_->balance_ = kRed;
        tree_node_base::rotate_right(x->parent_->parent_, root);
      }
    } else {
      tree_node_base* u = g->left_;
      if (u != nullptr && u->balance_ == kRed) {
        p->balance_ = kBlack;
        u->balance_ = kBlack;
        g->balance_ = kRed;
        x = g;
      } else {
        if (x == p->left_) {
          x = p;
          tree_node_base::rotate_right(x, root);
        }
        // Inserting 1, 2, 3 arrives here with x at 3 and no uncle: 2 turns black, 1 red, and the
        // rotation at 1 makes 2 the root.
        x->parent_->balance_ = kBlack;
        x->parent_->parent_->balance_ = kRed;
        tree_node_base::rotate_left(x->parent_->parent_, root);
      }
    }
  }
  // The red uncle case can leave the root red. Blackening it adds one to every path alike, so the
  // counts stay equal.
  root->balance_ = kBlack;
}

void rb_tree_balancier::rebalance_for_erase(tree_node_base* z, tree_node_base*& root,
                                            tree_node_base*& leftmost,
                                            tree_node_base*& rightmost) noexcept {
  tree_node_base::relink_for_erase(z, root, leftmost, rightmost);
  // Losing a red node changes no black count. After a black one, paths through x are one black
  // short, and the loop moves or repairs that shortage.
  if (z->balance_ == kRed) return;
  tree_node_base* x = z->right_;
  tree_node_base* xp = z->parent_;
  // With x null the side test is still sound: the other side of xp holds at
  // least one black node in a valid tree, so it is not null.
  while (x != root && isBlack(x)) {
    if (x == xp->left_) {
      tree_node_base* w = xp->right_;
      // A red sibling is rotated above xp, which gives x a black sibling. The cases below depend
      // on that.
      if (w->balance_ == kRed) {
        w->balance_ = kBlack;
        xp->balance_ = kRed;
        tree_node_base::rotate_left(xp, root);
        w = xp->right_;
      }
      // Turning the sibling red makes both sides equally short, so the shortage passes to xp. If
      // xp is red, the loop ends and the last line blackens it.
      if (isBlack(w->left_) && isBlack(w->right_)) {
        w->balance_ = kRed;
        x = xp;
        xp = xp->parent_;
      } else {
        // Here only the nephew nearer to x is red. Rotating at w puts a red node on the far side,
        // as the final rotation needs.
        if (isBlack(w->right_)) {
          if (w->left_ != nullptr) w->left_->balance_ = kBlack;
          w->balance_ = kRed;
          tree_node_base::rotate_right(w, root);
          w = xp->right_;
        }
        // The sibling takes xp's colour and place, and xp goes down black on x's side, filling the
        // missing black there. The far nephew turns black to make up for w, so nothing above needs
        // a change.
        w->balance_ = xp->balance_;
        xp->balance_ = kBlack;
        if (w->right_ != nullptr) w->right_->balance_ = kBlack;
        tree_node_base::rotate_left(xp, root);
        break;
      }
    } else {
      // Same cases with left and right exchanged.
      tree_node_base* w = xp->left_;
      if (w->balance_ == kRed) {
        w->balance_ = kBlack;
        xp->balance_ = kRed;
        tree_node_base::rotate_right(xp, root);
        w = xp->left_;
      }
      if (isBlack(w->right_) && isBlack(w->left_)) {
        w->balance_ = kRed;
        x = xp;
        xp = xp->parent_;
      } else {
        if (isBlack(w->left_)) {
          if (w->right_ != nullptr) w->right_->balance_ = kBlack;
          w->balance_ = kRed;
          tree_node_base::rotate_left(w, root);
          w = xp->left_;
        }
        w->balance_ = xp->balance_;
        xp->balance_ = kBlack;
        if (w->left_ != nullptr) w->left_->balance_ = kBlack;
        tree_node_base::rotate_right(xp, root);
        break;
      }
    }
  }
  // A red x absorbs the missing black. x is null when the tree became empty or a null gap was
  // repaired by rotation.
  if (x != nullptr) x->balance_ = kBlack;
}

// ---- AVL policy ----

void avl_tree_balancier::rebalance(tree_node_base* x, tree_node_base*& root) {
  // Climbs from the new leaf for as long as the subtree at x has grown by one level. It stops at a
  // node that evens out or after one single or double rotation, since both leave the height above
  // unchanged.
  x->balance_ = kEqual;
  while (x != root) {
    tree_node_base* p = x->parent_;
    if (x == p->left_) {
      switch (p->balance_) {
        case kEqual:
          // An even node now leans left and is one level higher, so its parent must be looked at
          // too.
          p->balance_ = kLeft;
          x = p;
          continue;
        case kRight:
          // The new level filled the shorter side, so the height of p is unchanged.
          p->balance_ = kEqual;
          return;
        case kLeft:
          break;
        default:
          throwWrongMark(p->balance_, "left subtree check");
      }
      // Son and parent lean the same way, so one rotation evens both and brings back the height
      // from before the insertion.
      if (x->balance_ == kLeft) {
        tree_node_base::rotate_right(p, root);
        p->balance_ = kEqual;
        x->balance_ = kEqual;
        return;
      }
      if (x->balance_ != kRight) throwWrongMark(x->balance_, "left son");
      tree_node_base* g = x->right_;
      // The mark is saved and checked before the rotations, so a bad one throws while the links
      // are still untouched.
      const int gm = g->balance_;
      if (gm != kEqual && gm != kLeft && gm != kRight) throwWrongMark(gm, "right grandson");
      tree_node_base::rotate_left(x, root);
      tree_node_base::rotate_right(p, root);
      // g rises above x and p; its left subtree goes to x and its right one to p. If g leaned
      // right, x received the shorter part and leans left. If g leaned left, p did and leans
      // right.
      x->balance_ = gm == kRight ? kLeft : kEqual;
      p->balance_ = gm == kLeft ? kRight : kEqual;
      g->balance_ = kEqual;
      return;
    }
    switch (p->balance_) {
      case kEqual:
        p->balance_ = kRight;
        x = p;
        continue;
      case kLeft:
        p->balance_ = kEqual;
        return;
      case kRight:
        break;
      default:
        throwWrongMark(p->balance_, "right subtree check");
    }
    if (x->balance_ == kRight) {
      tree_node_base::rotate_left(p, root);
      p->balance_ = kEqual;
      x->balance_ = kEqual;
      return;
    }
    if (x->balance_ != kLeft) throwWrongMark(x->balance_, "right son");
    tree_node_base* g = x->left_;
    const int gm = g->balance_;
    if (gm != kEqual && gm != kLeft && gm != kRight) throwWrongMark(gm, "left grandson");
    tree_node_base::rotate_right(x, root);
    tree_node_base::rotate_left(p, root);
    // Mirrored: p now receives g's left subtree and x the right one.
    p->balance_ = gm == kRight ? kLeft : kEqual;
    x->balance_ = gm == kLeft ? kRight : kEqual;
    g->balance_ = kEqual;
    return;
  }
}

void avl_tree_balancier::rebalance_for_erase(tree_node_base* z, tree_node_base*& root,
                                             tree_node_base*& leftmost,
                                             tree_node_base*& rightmost) noexcept {
  // Tracks which side of xp lost a level. Unlike insertion, erasing may need a rotation at several
  // levels, so the loop climbs until a height stays the same.
  bool right_shorter = tree_node_base::relink_for_erase(z, root, leftmost, rightmost);
  tree_node_base* xp = z->parent_;
  for (;;) {
    // The header's own mark ends the climb: the loss of a level has reached the whole tree and
    // nothing is left to balance. This also covers erasing the last node.
    if (xp->balance_ == kAvlHead) return;
    // The other side still has the old height, so xp merely starts to lean and its parents notice
    // nothing.
    if (xp->balance_ == kEqual) {
      xp->balance_ = right_shorter ? kLeft : kRight;
      return;
    }
    tree_node_base* shortened;  // the node whose height dropped
    // The taller side shrank, so xp is even but one level lower, and the climb continues.
    if ((xp->balance_ == kRight) == right_shorter) {
      xp->balance_ = kEqual;
      shortened = xp;
    } else if (right_shorter) {
      // Left-heavy: rotate right at xp.
      tree_node_base* s = xp->left_;
      // With an even sibling the rotated subtree keeps its former height, so the work ends here
      // with both nodes leaning towards each other's side.
      if (s->balance_ == kEqual) {
        tree_node_base::rotate_right(xp, root);
        xp->balance_ = kLeft;
        s->balance_ = kRight;
        return;
      }
      if (s->balance_ == kLeft) {
        tree_node_base::rotate_right(xp, root);
        xp->balance_ = kEqual;
        s->balance_ = kEqual;
        shortened = s;
      } else {
        // The sibling leans inwards, so its inner son g is lifted over both by two rotations. The
        // marks follow from g's old mark as on insertion, but the subtree ends one level lower.
        tree_node_base* g = s->right_;
        const int gm = g->balance_;
        tree_node_base::rotate_left(s, root);
        tree_node_base::rotate_right(xp, root);
        s->balance_ = gm == kRight ? kLeft : kEqual;
        xp->balance_ = gm == kLeft ? kRight : kEqual;
        g->balance_ = kEqual;
        shortened = g;
      }
    } else {
      // Right-heavy: rotate left at xp.
      tree_node_base* s = xp->right_;
      if (s->balance_ == kEqual) {
        tree_node_base::rotate_left(xp, root);
        xp->balance_ = kRight;
        s->balance_ = kLeft;
        return;
      }
      if (s->balance_ == kRight) {
        tree_node_base::rotate_left(xp, root);
        xp->balance_ = kEqual;
        s->balance_ = kEqual;
        shortened = s;
      } else {
        tree_node_base* g = s->left_;
        const int gm = g->balance_;
        tree_node_base::rotate_right(s, root);
        tree_node_base::rotate_left(xp, root);
        xp->balance_ = gm == kRight ? kLeft : kEqual;
        s->balance_ = gm == kLeft ? kRight : kEqual;
        g->balance_ = kEqual;
        shortened = g;
      }
    }
    tree_node_base* parent = shortened->parent_;
    // At the header this comparison is meaningless, since right_ there is the rightmost node, but
    // the mark test at the top of the loop returns before it is used.
    right_shorter = parent->right_ == shortened;
    xp = parent;
  }
}

// ---- Type-independent tree work ----

namespace impl {

// Hangs the new node x under y on the given side and then lets the policy balance. The place must
// be free. For an empty tree y is the header and left must be true, as only that branch sets the
// root.
void tree_base::link_(tree_node_base* x, tree_node_base* y, bool left,
                      tree_rebalance_fn rebalance) {
  if (left) {
    y->left_ = x;
    if (y == &head_node_) {
      head_node_.parent_ = x;
      head_node_.right_ = x;
    } else if (y == head_node_.left_) {
      head_node_.left_ = x;
    }
  } else {
    y->right_ = x;
    if (y == head_node_.right_) head_node_.right_ = x;
  }
  x->parent_ = y;
  x->left_ = nullptr;
  x->right_ = nullptr;
  // The root is passed by reference to the header's parent_, so a rotation at the top updates the
  // header directly.
  rebalance(x, head_node_.parent_);
}

// Drops children before parents using the parent links instead of a stack. Clearing the link to
// each dropped node is what makes the walk turn elsewhere on its next look at the parent. top must
// not be null, and the link leading to it is not changed.
void drop_subtree(tree_node_base* top, tree_drop_fn drop, void* ctx) noexcept {
  tree_node_base* x = top;
  for (;;) {
    if (x->left_ != nullptr) {
      x = x->left_;
    } else if (x->right_ != nullptr) {
      x = x->right_;
    } else {
      if (x == top) {
        drop(x, ctx);
        return;
      }
      // The parent is read before the drop, because x may be gone afterwards.
      tree_node_base* p = x->parent_;
      if (p->left_ == x) {
        p->left_ = nullptr;
      } else {
        p->right_ = nullptr;
      }
      drop(x, ctx);
      x = p;
    }
  }
}

void tree_base::drop_all_(tree_drop_fn drop, void* ctx) noexcept {
  // The header is left as it is, still naming the dropped nodes, so the caller has to reset or
  // overwrite it before further use.
  if (head_node_.parent_ != nullptr) drop_subtree(head_node_.parent_, drop, ctx);
}

// Expects an empty target, since the header links are overwritten at the end. clone must return a
// node with null child links: the walk reads a null link as not yet copied.
void tree_base::copy_nodes_(const tree_base& src, tree_clone_fn clone, tree_drop_fn drop,
                            void* ctx) {
  const tree_node_base* s = src.head_node_.parent_;
  if (s == nullptr) return;
  // If this first copy throws, nothing has been built yet, so it may stand outside the try block.
  tree_node_base* top = clone(s, ctx);
  top->parent_ = &head_node_;
  tree_node_base* d = top;
  try {
    // Pre-order walk of the source, the copy following step by step: a
    // child is copied the first time the walk finds the copy's link empty.
    for (;;) {
      if (s->left_ != nullptr && d->left_ == nullptr) {
        tree_node_base* c = clone(s->left_, ctx);
        d->left_ = c;
        c->parent_ = d;
        s = s->left_;
        d = c;
      } else if (s->right_ != nullptr && d->right_ == nullptr) {
        tree_node_base* c = clone(s->right_, ctx);
        d->right_ = c;
        c->parent_ = d;
        s = s->right_;
        d = c;
      } else if (d == top) {
        break;
      } else {
        s = s->parent_;
        d = d->parent_;
      }
    }
  } catch (...) {
    // The header is not set until the copy is complete, so a failure frees the partial copy and
    // leaves the target unchanged.
    drop_subtree(top, drop, ctx);
    throw;
  }
  head_node_.parent_ = top;
  head_node_.left_ = tree_node_base::minimum_left(top);
  head_node_.right_ = tree_node_base::maximum_right(top);
}

void tree_base::swap_nodes_(tree_base& o) noexcept {
  // Both headers are saved first, because the first take overwrites one that the second still
  // needs.
  tree_node_base a = head_node_;
  tree_node_base b = o.head_node_;
  // An empty tree's header points at itself; a full one at its nodes, whose
  // root must then point back at the new header.
  auto take = [](tree_node_base& h, const tree_node_base& from) {
    if (from.parent_ == nullptr) {
      h.parent_ = nullptr;
      h.left_ = h.right_ = &h;
    } else {
      h.parent_ = from.parent_;
      h.left_ = from.left_;
      h.right_ = from.right_;
      h.parent_->parent_ = &h;
    }
  };
  take(head_node_, b);
  take(o.head_node_, a);
}

[[noreturn]] void throwTreeBadAlloc(allocator* a, std::size_t n) {
  throwAllocatorBadAlloc(a, n, 0, "viz/tree", __LINE__, __builtin_return_address(0), true);
}

}  // namespace impl
}  // namespace viz
