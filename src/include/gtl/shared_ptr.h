// gtl shared pointers: the counted pointers that class objects are handed
// around in.  They are Boost's, so that objects made here and objects of the
// byte-file classes share one kind of pointer; each factory gives its
// pointers a deleter that calls the object's Destroy operation.
#pragma once

#include <boost/shared_ptr.hpp>

namespace gtl {
using boost::shared_ptr;
}  // namespace gtl
