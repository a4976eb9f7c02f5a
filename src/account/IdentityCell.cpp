/*
 * Builds the table row for one identity: a picture on the left and two lines of text beside it,
 * still without content.
 */
#include "account/IdentityCell.h"

#include <vector>

#include "platform/ui/UI.h"

using namespace platform::ui;

std::shared_ptr<TableViewCell> IdentityCell::make(const std::string& identifier) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
    const double W = Screen::mainScreen().bounds().size.width;
    auto avatar = std::make_shared<ImageView>(Rect{10, 10, 45, 45});
    avatar->setTag(kAvatarTag);
    // Both texts start at 65 and end 45 before the screen's right edge: on a screen 375 wide they
    // are 265 wide and end at 330.
    auto nickname = std::make_shared<Label>(Rect{65, 8, W - 110, 22});
    nickname->setTag(kNicknameTag);
    auto info = std::make_shared<Label>(Rect{65, 36, W - 110, 20});
    info->setTag(kInfoTag);
    info->setFont(Font::systemFontOfSize(14));
    info->setTextColor(Color::grayColor());
    for (const std::shared_ptr<View>& view :
         std::vector<std::shared_ptr<View>>{avatar, nickname, info}) {
        cell->contentView()->addSubview(view);
    }
    return cell;
}
