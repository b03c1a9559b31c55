// usermeta: walking and building element paths of the metadata forms (not
// for users of the module).
#pragma once
#include <cstdint>

// The first child of a member of parent, made and appended as parent's
// last child when parent has none.  The generated accessors of a member
// are named by verb and member; the macro spells them out.
template <class Parent, class Has, class Get, class Make, class Add>
auto GetOrAdd(Parent &parent, Has has, Get get, Make make, Add add) {
  if (has(parent)) return get(parent);
  auto child = make(parent);
  add(parent, child);
  return child;
}

#define USERMETA_CHILD(parent, Member)                                                          \
  GetOrAdd((parent), [](const auto &p) { return p.Has##Member(); },                            \
           [](const auto &p) { return p.Get##Member(); }, [](const auto &p) { return p.New##Member(); }, \
           [](auto &p, auto &c) { p.Add##Member(c); })

// Appends a new element of a member to parent and fills it; when filling
// throws, the element is taken out again before the failure goes on, so
// that no half-written element stays in the document.  The lineage writers
// append their steps so.
template <class Parent, class Make, class Add, class Count, class Remove, class Fill>
void AppendWhole(Parent &parent, Make make, Add add, Count count, Remove remove, Fill fill) {
  auto child = make(parent);
  add(parent, child);
  try {
    fill(child);
  } catch (...) {
    remove(parent, count(parent) - 1);
    throw;
  }
}

#define USERMETA_APPEND_WHOLE(parent, Member, fill)                                                     \
  AppendWhole((parent), [](const auto &p) { return p.New##Member(); }, [](auto &p, auto &c) { p.Add##Member(c); }, \
              [](const auto &p) { return p.Get##Member##Count(); }, [](auto &p, int i) { p.Remove##Member##At(i); }, \
              (fill))

// One step of a walk inside a function returning void: the walk ends when
// parent has no such member, else var is its first child.
#define USERMETA_STEP(var, parent, Member) \
  if (!(parent).Has##Member()) return;     \
  auto var = (parent).Get##Member()

// The leaf of a member that holds its value as content: the first one is
// given the value, or a new one is appended.
#define USERMETA_LEAF(parent, Member, value)       \
  do {                                             \
    if ((parent).Has##Member())                    \
      (parent).Replace##Member##At((value), 0);    \
    else                                           \
      (parent).Add##Member(value);                 \
  } while (0)

#include <string>

#include "gtl/extents.h"

struct AP;

namespace zovmeta::zov {
class CExtent2d_Type;
class CExtent3d_Type;
}  // namespace zovmeta::zov

// The boxes of the own block's "zov:extent2d" and "zov:extent3d"; an
// unordered box or a bound that is missing or no number raises
// XmlException "Invalid extents".
gtl::extents2d ReadExtent2dXML(const zovmeta::zov::CExtent2d_Type &element);
gtl::extents3d ReadExtent3dXML(const zovmeta::zov::CExtent3d_Type &element);
// New detached elements carrying the bounds, to be appended by the caller.
zovmeta::zov::CExtent2d_Type MakeExtent2dXML(gtl::extents2d extents);
zovmeta::zov::CExtent3d_Type MakeExtent3dXML(gtl::extents3d extents);

// Decimal hours as whole hours, minutes and seconds, allowing a microsecond
// for the rounding of decimal hours: 16:03:17 made into hours and back
// stays 16:03:17.
void BreakWholeSeconds(double hours, int32_t *wholeHours, int16_t *minutes, int16_t *seconds);

// The lineage document kinds of a source file: the name written for it in
// every form (its decimal number for a kind outside the table), and
// whether the source's own lineage is copied into a new process (never for
// a kind outside the table).
// Whether a companion may be read and replaced: true when it is missing or
// a regular file (through symbolic links); else false with error 20620
// (the name) from function, on ap or, when ap is null, on the shared
// application object.  A device or a pipe is never read (a pipe would hold
// the reader until a writer comes) nor replaced.
bool bSaveTargetUsable_UserMeta(AP *ap, const char *function, const std::string &file);

std::u16string LineageDocumentKindName(int32_t kind);
bool LineageCopiesSourceLineage(int32_t kind);
