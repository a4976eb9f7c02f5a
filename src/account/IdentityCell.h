#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableView.h"

// The identity row of the identity switch and of the other-identities list: avatar, nickname and
// the identity's info line, found again by their tags.
struct IdentityCell {
    static constexpr long kAvatarTag = 1;
    static constexpr long kNicknameTag = 2;
    static constexpr long kInfoTag = 3;

    // An empty row with its three views, for a table's cell factory.
    static std::shared_ptr<platform::ui::TableViewCell> make(const std::string& identifier);
};
