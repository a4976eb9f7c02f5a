#pragma once

#include <memory>
#include <string>

#include "account/IdentityCell.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UI.h"

// The account's other identities, opened from the conversation list's other-identities row: each
// row opens that identity's conversation list read-only, without switching. Only identities of
// user type "0" or "2" other than the current one are listed. Main thread.
class OtherIdentityViewController : public platform::ui::TableViewController {
  public:
    static inline const std::string kCellIdentifier = "OtherIdentityCell";
    static inline const std::string kMsgListSegue = "ToMsgList";
    static inline const std::string kFrom = "otherIdentity";
    static constexpr long kAvatarTag = IdentityCell::kAvatarTag;
    static constexpr long kNicknameTag = IdentityCell::kNicknameTag;
    static constexpr long kInfoTag = IdentityCell::kInfoTag;

    void loadView() override;
    void viewDidLoad() override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue,
                         platform::ui::Object* sender) override;

    // Keeps the identities this list may open (see the class comment), in their order.
    void showIdntities();

    long numberOfRowsInSection(platform::ui::TableView* tableView, long section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(
        platform::ui::TableView* tableView, const platform::ui::IndexPath& indexPath) override;
    double heightForRowAtIndexPath(platform::ui::TableView*,
                                   const platform::ui::IndexPath&) override {
        return 65;
    }

    const platform::Value& accountList() const { return accountList_; }

  private:
    platform::Value accountList_ = platform::Value::array();
};
