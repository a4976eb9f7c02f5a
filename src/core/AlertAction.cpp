/*
 * Takes its arguments by value and moves them into the action.
 */
#include "core/AlertAction.h"

#include <utility>

AlertAction::AlertAction(std::optional<std::string> title, int64_t type, Handler handler)
    : title_(std::move(title)), type_(type), handler_(std::move(handler)) {}
