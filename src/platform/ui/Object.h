#pragma once

#include <string>

#include "platform/foundation/LifeToken.h"

namespace platform::ui {

// The root of the kit's objects (views, controllers, bar items, recognisers). Every object carries
// the life token, so that a reference that does not own it (a delegate, a target, a back pointer)
// can tell that the object has gone, whoever owned it.
class Object : public virtual LifeToken {
  public:
    Object() = default;
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The class name without namespaces ("MsgGroupTableViewController", "TableView").
    std::string className() const;
    // "<ClassName: 0x...>", as the platform describes an object in exception reasons.
    std::string description() const;
};

using platform::WeakRef;
using platform::weakRef;

}  // namespace platform::ui
