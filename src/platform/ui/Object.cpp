/*
 * Builds an object's printable name from its dynamic type, demangled and cut to the last
 * component, to which description() adds the address.
 */
#include "platform/ui/Object.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace platform::ui {

std::string Object::className() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    // __cxa_demangle allocates with malloc; `name` already has its copy.
    std::free(demangled);
    // Keep the last component of a qualified name, ignoring template arguments.
    size_t depth = 0;
    size_t start = 0;
    // "ui::Box<ui::Item>" gives start 4 and "Box<ui::Item>", since the inner "::" is at depth 1.
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        if (name[i] == '>' && depth > 0) --depth;
        if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            start = i + 2;
            ++i;
        }
    }
    return name.substr(start);
}

std::string Object::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

}  // namespace platform::ui
